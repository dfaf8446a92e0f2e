#ifndef LOCALZONE_H
#define LOCALZONE_H

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The local zone set for a test's time, the one before restored after.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    const bool m_had;
    const QByteArray m_before;
};

#endif // LOCALZONE_H
