#pragma once
// The dialogs and questions the main window and its pages ask. Each has a default that
// shows the real dialog; tests put answers in their place.
#include <QString>
#include <QStringList>
#include <functional>

#include "engine/batch.h"

class QWidget;

struct MainWindowDialogs {
    // The pictures chosen, in the dialog's order; empty when cancelled.
    std::function<QStringList(QWidget*)> openPictures;
    // The file-list document to open; empty when cancelled.
    std::function<QString(QWidget*)> openFileList;
    // The name to save the file list under; empty when cancelled. Tells whether
    // the first filter ("Files list (*.pfl)") was chosen.
    std::function<QString(QWidget*, bool* firstFilter)> saveFileList;
    // A folder chosen with the title, without its final "/", the dialog opening on
    // `start`; empty when cancelled.
    std::function<QString(QWidget*, const QString& title, const QString& start)> browseForFolder;
    // A plain message with an Ok button, titled "Pictorix".
    std::function<void(QWidget*, const QString& text)> message;
    // The replace question of a run.
    std::function<pictorix::ReplaceAnswer(QWidget*, const QString& path)> askReplace;
    // The action list file to open; empty when cancelled.
    std::function<QString(QWidget*)> openActions;
    // The name to save the action list under; empty when
    // cancelled. Tells whether the first filter ("Actions list (*.acf)") was chosen.
    std::function<QString(QWidget*, bool* firstFilter)> saveActions;
    // The name to save a preset under; empty when cancelled.
    std::function<QString(QWidget*)> presetName;
    // A Yes/No question titled "Pictorix"; true for Yes.
    std::function<bool(QWidget*, const QString& text)> confirm;
};
