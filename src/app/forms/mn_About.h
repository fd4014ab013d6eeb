#pragma once
// The Help menu's two windows onto the program: the documentation pages in
// the browser and the About window (name, version and build, the libraries
// in use and their licences).

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;

// The desktop id (com.zodezura.Ravovazid): the name of the desktop entry,
// the AppStream metadata and the icon.
QString AppId();
// The program's icon: the desktop theme's, else the one built in.
QIcon AppIcon();

// Where the documentation's index page may be, first found wins: the
// installed pages beside the program (<bindir>/../share/doc/ravovazid/html),
// then the pages of the build tree the program was built in.
QStringList DefaultDocsIndexCandidates();
// The candidates looked at; tests replace it.
extern std::function<QStringList()> DocsIndexCandidates;
// The first candidate that exists, or "" when none does.
QString FindDocsIndex();
// "Документация": opens the index page in the browser, or tells the user
// (through the prompter) that no documentation was found or that the
// browser could not be started. True when the page was handed to the browser.
bool OpenDocumentation();

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QLabel* lbName;
    QLabel* lbVersion;
    QLabel* lbDescription;
    // The libraries in use with their versions, and their licences.
    QTextBrowser* Libraries;
    QPushButton *cmdAboutQt, *cmdClose;

    // The text of the library list (also what the window shows).
    static QString LibrariesHtml();
};

// "О программе": shows the About window (one at a time; a second call
// raises it) and returns it.
TfrmAbout* ShowAbout(QWidget* parent);
