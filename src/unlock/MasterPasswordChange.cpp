/*
 * Changes the master password of an open table through a dialog whose work is split in two. The
 * worker lambda derives two keys, one from the typed current password and one from the new, and
 * returns a closure that compares and saves on the window's thread. Failures inside the dialog
 * come back as an exception rethrown here.
 */
#include "unlock/MasterPasswordChange.h"

#include <QMessageBox>
#include <exception>
#include <memory>

#include "container/ContainerKey.h"
#include "container/TableFileError.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "unlock/ChangeMasterPasswordDialog.h"

bool MasterPasswordChange::run(OpenTable& table, QWidget* parent, const KdfParams& params) {
    const std::shared_ptr<TableFile> file = table.table();
    if (file->readOnly()) throw TableFileReadOnly(file->path());
    ChangeMasterPasswordDialog dialog(
        QString::fromStdString(table.path()),
        // On the worker thread, from copies only; the table is asked on the window's.
        [oldParams = file->kdfParams(), salt = file->salt(), kdf = file->kdf(), params, &table](
            std::string_view current,
            std::string_view fresh) -> ChangeMasterPasswordDialog::Finish {
            // Derived with the table's present cost, salt and KDF, so it can equal the key in use
            // only when the typed password is right; keyIs() decides that later.
            auto check =
                std::make_shared<ContainerKey>(ContainerKey::derive(current, oldParams, salt, kdf));
            auto newKey = std::make_shared<ContainerKey>(ContainerKey::fresh(fresh, params));
            return [check, newKey, &table] {
                const std::shared_ptr<TableFile> shown = table.table();
                if (!shown->keyIs(*check)) return QString::fromUtf8(dbtext::kWrongPassword);
                // Moves the key out of the shared pointer, so this closure can do its work only
                // once.
                shown->changePassword(std::move(*newKey));
                return QString();
            };
        },
        parent);
    const int result = dialog.exec();
    if (result == ChangeMasterPasswordDialog::kFailed) std::rethrow_exception(dialog.failure());
    if (result != QDialog::Accepted) return false;
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kTitle),
                    QString::fromUtf8(kChanged), QMessageBox::Ok, parent);
    box.exec();
    return true;
}
