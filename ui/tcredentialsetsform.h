#pragma once

#include "credentialsets.h"

#include <QDialog>

class ConnectStore;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The credential sets' manager: lists each set with how many connections use
// it; adds, renames, changes (user and password, for every member at once)
// and deletes sets. Every change is stored at once and announced by changed().
class TCredentialSetsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCredentialSetsForm(ConnectStore& store, QWidget* parent = nullptr);

    QTableWidget* Table_Sets; // name, user, connections
    QLineEdit* Edit_Name;
    QLineEdit* Edit_Yonghu;
    QLineEdit* Edit_Mima;
    QPushButton* Button_Add;
    QPushButton* Button_Rename;
    QPushButton* Button_Change;
    QPushButton* Button_Delete;
    QPushButton* Button_Close;

    const std::vector<CredentialSet>& sets() const { return sets_; }
    void selectSet(qint32 id);
    qint32 selectedSet() const; // 0: none

    void AddClick();
    void RenameClick();
    void ChangeClick();
    // Asks first; the members keep their user and password.
    void DeleteClick();

signals:
    void changed();

private:
    void Reload(qint32 select);
    void SelectionChanged();
    bool NameTaken(const QString& name, qint32 except) const;

    CredentialSets store_;
    std::vector<CredentialSet> sets_;
};
