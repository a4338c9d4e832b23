#pragma once
// What every wizard page shares: its object name and the header band with title and
// subtitle on top of a vertical layout.
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// Names the page and gives it the header; returns the page's layout to add to below it.
QVBoxLayout* SetUpWizardPage(QWidget* page, const char* objectName, const QString& title, const QString& subtitle);
