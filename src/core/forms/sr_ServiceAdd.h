#pragma once
// Adding and deleting services from the main window: the dialog TfrmService
// ("Установка нового сервиса") and the delete command.

#include "core/sr_ObjectMaker.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// What the dialog shows for one service type.
struct TServiceTypeView {
    QString Description;
    QString Warning;  // empty when the type may be added
    bool OkEnabled = false;
};

// Marks the types of which an only-one service already exists (OnlyOne), and
// clears the mark of the others.
void MarkOnlyOneTypes();
// The description, warning and OK state of a type. In English the
// description's paragraphs are translated one by one.
TServiceTypeView ServiceTypeViewOf(const TmkService& type, bool english);

// Adds a service of the type: a new id (at least 2), the service created,
// appended to ServiceList and written to its section ("Class", "Name",
// "ServiceType"), its settings window opened, the list renumbered and the
// main window's buttons refreshed. Returns the service, or null.
TService* AddService(TmkService* type);

class TfrmService : public QDialog {
    Q_OBJECT
public:
    explicit TfrmService(QWidget* parent = nullptr);
    ~TfrmService() override;

    QListWidget* slist;
    QPlainTextEdit* sn;
    QLabel* Warning;
    QPushButton *cmdOk, *cmdCancel;

    // The service the OK button added (null when none).
    TService* Added = nullptr;

    // Fills the type list (done when shown).
    void FillTypes();
    // Shows the selected type's description and warning.
    void TypeClick();
    void OkClick();
    TmkService* SelectedType() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool filled_ = false;
};

// Opens the dialog modally; returns the service added, or null.
TService* AddServiceDialog(QWidget* parent);

// The main window's delete command for a service: asks for confirmation
// ("ConfDelService"), refuses the History Database and internet quote services
// and services that forbid deletion, stops and destroys the service, offers
// to delete its quote base file, erases its section and renumbers the list.
// Returns whether the service was deleted.
bool DeleteServiceCommand(TService* s);
// The quote base file of a service id: the working directory's database
// folder (in any letter case) + "Base" + the id with at least 3 digits +
// ".kvb"; empty when no such regular file exists.
QString ServiceBaseFile(int id);
