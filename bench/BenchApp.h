#pragma once
// What the window benchmarks share: an offscreen application with a settings folder
// of its own, a fresh copy of the pristine database, and a count of a widget's paints.
#include "platform/Database.h"
#include "platform/Runtime.h"
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace bench {

// Counts the paints of the widget it filters.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Before the QApplication is made: the offscreen platform unless one is chosen, and
// the settings in `settings` (which must outlive the run).
inline void useOwnSettings(const QTemporaryDir& settings)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    plat::useRuntimeFolder();
}

// A copy of the pristine database in `dir`, opened; null (and said) when it cannot be
// copied.
inline std::shared_ptr<plat::Database> openPristineCopy(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("Glimmerbay.db");
    if (!QFile::copy(GLB_PRISTINE_DB, path)) {
        std::fprintf(stderr, "cannot copy %s\n", GLB_PRISTINE_DB);
        return nullptr;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return plat::Database::open(path);
}

} // namespace bench
