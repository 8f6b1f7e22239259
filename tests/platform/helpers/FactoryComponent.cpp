// A component for the platform tests that makes a new object per creation.
#include <QObject>
#include <QString>

class Counter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Add(const QString& n) { total += n.toInt(); return total; }
private:
    int total = 0;
};

class FactoryComponent : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.glimmerbay.TestComponent" FILE "FactoryComponent.json")
public:
    // The caller owns the object it gets, as with the programs' components.
    Q_INVOKABLE QObject* create() { return new Counter; }
};

#include "FactoryComponent.moc"
