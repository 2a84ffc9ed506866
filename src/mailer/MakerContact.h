#pragma once

#include <QString>

/** Where the maker of the program is reached: the home page and the mail address of the help menu. */
namespace MakerContact {
inline QString homePage()
{
    return QStringLiteral("https://www.velmira.example/brenoda/");
}
inline QString mailAddress()
{
    return QStringLiteral("brenoda@velmira.example");
}
} // namespace MakerContact
