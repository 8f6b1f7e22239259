#pragma once
// In-process components created by ProgID and called late-bound by method name.
// Components are Qt plugins in the components/ folder of the installation; their
// metadata carries {"ProgID": "..."}. A component that cannot be created gives an
// empty object, and every call through an empty object does nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace plat {

class ComObject {
public:
    ComObject() = default;
    explicit ComObject(QObject* o) : obj_(o) {}
    bool isNothing() const { return obj_.isNull(); }
    QObject* object() const { return obj_.data(); }
    // Calls a Q_INVOKABLE method returning int (16-bit result) with string arguments.
    // Returns `fallback` and does nothing when the object is empty or the method is unknown.
    int callInt(const char* method, const QStringList& args, int fallback = 0) const;
private:
    QPointer<QObject> obj_;
};

// Where components are looked for (default: <folder of the program>/components).
void setComponentsFolder(const QString& dir);
QString componentsFolder();

// A new instance of the component: the plugin's root object when it has no
// Q_INVOKABLE "QObject* create()", else the object that create() returns.
ComObject createObject(const QString& progId);

} // namespace plat
