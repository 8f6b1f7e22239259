// A component for the platform tests whose plugin object is the component itself.
#include <QObject>
#include <QString>

class EchoComponent : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.glimmerbay.TestComponent" FILE "EchoComponent.json")
public:
    Q_INVOKABLE int Length(const QString& text) { return int(text.size()); }
    Q_INVOKABLE short Joined(const QString& a, const QString& b) { return short((a + b).size()); }
    Q_INVOKABLE int Twice(int n) { return 2 * n; }
    Q_INVOKABLE QString Name() { return objectName(); }
    Q_INVOKABLE void Remember(const QString& text) { last = text; }
    Q_INVOKABLE int Last() { return int(last.size()); }
private:
    QString last;
};

#include "EchoComponent.moc"
