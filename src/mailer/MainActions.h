#pragma once

#include <QList>
#include <QString>

/** One entry of the main window's action list. */
struct ActionDef {
    const char* name;
    const char* category;
    const char* caption;
    const char* hint;   // empty: the caption
    int image;          // index in the image list, -1 for none
    const char* shortcut;
    int tag;            // 1: newsletter page, 2: address list
};

/** The main window's complete action list, in designer order. */
const QList<ActionDef>& mainActionDefs();
