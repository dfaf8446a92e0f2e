#ifndef SERVICEFULLSEARCHTEXT_H
#define SERVICEFULLSEARCHTEXT_H

#include "webservicesinterface.h"

#include <QList>

// The command "searchfulltext": one page of full-text hits with excerpts.
class ServiceFullSearchText : public WebServicesInterface
{
public:
    QString process(qtwebapp::HttpSession& session, QJsonObject& reply) override;
    QStringList requiredMenus() const override;
    void toJson(QJsonObject& reply, QList<QStringList>& hits, int total, const QString& terms);

    // Search terms longest first; terms of equal length keep their order.
    static QStringList orderTerms(const QString& terms);
    // Up to 80 characters of text around the first of the terms that occurs in it.
    static QString summary(const QString& text, const QStringList& orderedTerms, QString& term);
};

#endif // SERVICEFULLSEARCHTEXT_H
