/*
 * Finds a component by scanning the components folder's shared objects in name order for a plugin
 * whose metadata ProgID matches without regard to case, then makes an instance through the root's
 * zero-argument create() when it has one. ComObject holds the result in a QPointer, so it reads as
 * empty once that object is destroyed. callInt matches a method by name and argument count,
 * requires every parameter to be QString, and invokes it directly on the calling thread.
 */
#include "platform/Components.h"
#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPluginLoader>

namespace plat {
namespace {

QString& folderOverride()
{
    static QString dir;
    return dir;
}

// The plugin whose metadata names progId, loaded; nullptr when there is none.
// Plugins stay loaded for the rest of the run: windows a component opened may
// outlive the call that created them.
QObject* loadRoot(const QString& progId)
{
    const QDir dir(componentsFolder());
    if (!dir.exists()) return nullptr;
    const auto files = dir.entryInfoList({"*.so"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        QPluginLoader loader(fi.absoluteFilePath());
        const QJsonObject meta = loader.metaData().value("MetaData").toObject();
        // Metadata is read without loading the library; only a matching file is instantiated.
        if (meta.value("ProgID").toString().compare(progId, Qt::CaseInsensitive) != 0) continue;
        // A match that fails to instantiate does not end the search: a later file with the same
        // ProgID may still load.
        if (QObject* root = loader.instance()) return root;
    }
    return nullptr;
}

// The method of that name with the given number of parameters, or an invalid one.
QMetaMethod findMethod(const QMetaObject* mo, const char* name, int params)
{
    for (int i = 0; i < mo->methodCount(); ++i) {
        // The first match by index wins, inherited methods included; signals and constructors are
        // skipped.
        const QMetaMethod m = mo->method(i);
        if (m.name() == name && m.parameterCount() == params
            && (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot))
            return m;
    }
    return {};
}

} // namespace

void setComponentsFolder(const QString& dir) { folderOverride() = dir; }

QString componentsFolder()
{
    if (!folderOverride().isEmpty()) return folderOverride();
    return QCoreApplication::applicationDirPath() + "/components";
}

ComObject createObject(const QString& progId)
{
    if (progId.isEmpty()) return {};
    QObject* root = loadRoot(progId);
    if (!root) return {};
    const QMetaMethod create = findMethod(root->metaObject(), "create", 0);
    // With no create(), each call gives the root object that the loader keeps for that plugin.
    if (!create.isValid()) return ComObject(root);
    // A create() with any other return type gives an empty object.
    if (create.returnMetaType() != QMetaType::fromType<QObject*>()) return {};
    QObject* made = nullptr;
    if (!create.invoke(root, Qt::DirectConnection, Q_RETURN_ARG(QObject*, made))) return {};
    return ComObject(made);
}

int ComObject::callInt(const char* method, const QStringList& args, int fallback) const
{
    QObject* o = obj_.data();
    if (!o || !method) return fallback;
    constexpr int kMaxArgs = 10;   // what QMetaMethod::invoke takes
    if (args.size() > kMaxArgs) return fallback;
    const QMetaMethod m = findMethod(o->metaObject(), method, int(args.size()));
    if (!m.isValid()) return fallback;
    for (int i = 0; i < m.parameterCount(); ++i)
        if (m.parameterMetaType(i) != QMetaType::fromType<QString>()) return fallback;

    // Slots beyond the given arguments stay default-constructed, which invoke treats as absent.
    QGenericArgument a[kMaxArgs];
    for (int i = 0; i < args.size(); ++i) a[i] = Q_ARG(QString, args[i]);

    const QMetaType rt = m.returnMetaType();
    bool ok = false;
    int result = fallback;
    if (rt == QMetaType::fromType<int>()) {
        int r = 0;
        ok = m.invoke(o, Qt::DirectConnection, Q_RETURN_ARG(int, r), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                      a[7], a[8], a[9]);
        result = r;
    } else if (rt == QMetaType::fromType<short>()) {
        short r = 0;
        ok = m.invoke(o, Qt::DirectConnection, Q_RETURN_ARG(short, r), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                      a[7], a[8], a[9]);
        result = r;
    } else if (rt == QMetaType::fromType<void>()) {
        ok = m.invoke(o, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        // A void method that ran still answers fallback.
        result = fallback;
    } else {
        return fallback;
    }
    // A failed invoke gives fallback, not the partial result.
    return ok ? result : fallback;
}

} // namespace plat
