#pragma once
// What every wizard page shares: its object name and the header band with title and
// subtitle on top of a vertical layout.
#include <QList>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// Names the page and gives it the header; returns the page's layout to add to below it.
// `subtitleName` keeps the subtitle's language-file key where its English text changed
// after the key was made from it.
QVBoxLayout* SetUpWizardPage(QWidget* page, const char* objectName, const QString& title, const QString& subtitle,
                             const char* subtitleName = nullptr);

// The smallest pane sizes a saved layout may give at start: a preview must show its
// frame, its buttons and some picture, the folder browser some names. A saved size below
// its minimum (kept after the window was once squeezed) gives way to the designed size.
constexpr int kMinimumPreviewHeight = 100;
constexpr int kMinimumBrowserWidth = 120;
constexpr int kDesignedPreviewHeight = 243;
constexpr int kDesignedBrowserWidth = 321;
inline int SavedPaneSize(int saved, int minimum, int designed) { return saved < minimum ? designed : saved; }

// The widgets under `root` that Tab stops at, in the window's present focus chain order.
QList<QWidget*> TabStopsOf(QWidget* root);
// Makes Tab go through the widgets in the list's order, starting where the first stands.
void ChainTabOrder(const QList<QWidget*>& widgets);
