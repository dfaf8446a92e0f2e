#ifndef MODALPROGRESS_H
#define MODALPROGRESS_H

#include <QProgressDialog>
#include <QString>

#include <memory>

// A window-modal progress dialog without parent, with the cancel text "取消",
// that neither resets nor closes itself when it reaches its maximum, so a
// cancel is never lost. It is not shown yet.
std::unique_ptr<QProgressDialog> modalProgress(const QString& title, const QString& label, int maximum);

#endif // MODALPROGRESS_H
