// The component as loaded from components/: its root object makes a new
// clsTradelatch for every caller that creates one by ProgID.
#include "tradelatch/Tradelatch.h"
#include <QObject>
#include <QtPlugin>

namespace tradelatch {

class TradelatchComponent : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.glimmerbay.Component/1.0" FILE "tradelatch.json")
public:
    // The caller owns the object it gets.
    Q_INVOKABLE QObject* create() { return new clsTradelatch(); }
};

} // namespace tradelatch

#include "plugin.moc"
