#pragma once
// The manual beside the program (manual/index.html, rendered at build time), with a page for
// each window that names it: manual/help/<component name>.html.
#include <QString>

// The file to open for the window named `formName`: its page, else the manual's first page.
QString HelpPage(const QString& formName);
// Opens it in the system's browser; says so when the manual is missing or no browser starts.
void ShowHelp(const QString& formName);
