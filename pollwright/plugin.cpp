// The component as loaded from components/: its root object makes a new Pwright
// for every caller that creates one by ProgID.
#include "pollwright/Pollwright.h"
#include <QObject>
#include <QtPlugin>

namespace pollwright {

class PollwrightComponent : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.glimmerbay.Component/1.0" FILE "pollwright.json")
public:
    // The caller owns the object it gets.
    Q_INVOKABLE QObject* create() { return new Pwright(); }
};

} // namespace pollwright

#include "plugin.moc"
