#include "tradelatch/BrokerConfig.h"
#include <QByteArray>

namespace tradelatch {

ConfigError ReadBrokerConfig(const QString&, const QString& fileName, BrokerConfig& out, QString* message)
{
    out = BrokerConfig{};
    out.fileName = fileName;
    if (message)
        *message = QStringLiteral("Broker file reader not built yet");
    return ConfigError::FileNotFound;
}

ConfigError ParseBrokerConfig(const QString& fileName, const QByteArray&, BrokerConfig& out, QString* message)
{
    return ReadBrokerConfig(QString(), fileName, out, message);
}

} // namespace tradelatch
