/*
 * Hands one UserDataForUI to any widget by storing its address as a void* in the widget's dynamic
 * property: attach writes it, of reads it back, and require turns a missing one into a qt_assert_x
 * stop. reloadConfiguration clears the chosen category and node before the Business rebuilds the
 * tree they point into.
 */
#include "userdataforui.h"

#include <QObject>
#include <QVariant>

#include "business/business.h"

namespace {
const char kProperty[] = "UserDataForUI";
}

UserDataForUI::UserDataForUI()
    : currentMenu(QLatin1String(""))
    , jgwtName(QLatin1String(""))
    , jgwtCode(QLatin1String(""))
{ }

UserDataForUI::~UserDataForUI() = default;

void UserDataForUI::reloadConfiguration()
{
    currentCategory = nullptr;
    jgwtName = QLatin1String("");
    jgwtCode = QLatin1String("");
    if (business)
        business->refresh();
}

UserDataForUI* UserDataForUI::of(const QObject* object)
{
    if (!object)
        return nullptr;
    const QVariant value = object->property(kProperty);
    // A property of any other type, such as one set by hand rather than through attach, yields
    // null instead of a reinterpreted pointer.
    if (!value.isValid() || value.userType() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<UserDataForUI*>(value.value<void*>());
}

void UserDataForUI::attach(QObject* object, UserDataForUI* context)
{
    if (object)
        object->setProperty(kProperty, QVariant::fromValue(static_cast<void*>(context)));
}

UserDataForUI* UserDataForUI::require(const QObject* object, const char* function, const char* file, int line)
{
    UserDataForUI* userdata = of(object);
    if (userdata == nullptr)
        qt_assert_x(function, "userdata != NULL", file, line);
    return userdata;
}
