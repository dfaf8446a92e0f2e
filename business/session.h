#ifndef SESSION_H
#define SESSION_H

#include <QString>

class DbUser;

// The logged-in user of one Business: wraps the store's DbUser, which every
// service of the layer hands to its store objects.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static QString setDatabase(QString& databaseFile, const QString& user, const QString& password);
    // The DbUser of a session handle as the services keep it (a Session* passed as void*).
    static DbUser* userOf(void* session);
    // The login name of a session handle ("" without a session or user).
    static QString loginNameOf(void* session);

    QString login(QString loginName, QString password);
    void close();
    QString getUserName();
    QString getUserId();

    DbUser* user = nullptr; // owned; null before login
};

#endif // SESSION_H
