/*
 * Holds the main window's action list as one static table and answers lookups against the
 * MainActions record. Each entry pairs a pointer to a MainActions field with the action's object
 * name, so lookup by name goes through the table and then reads the field it points to. Both
 * lookups only read the record, so what they return depends on the fields having been filled once
 * the actions are built.
 */
#include "MainActions.h"

const QList<ActionDef>& mainActionDefs()
{
    // The static local is built on the first call and then shared, so every caller sees the same
    // entries in the same order. An empty hint stands for the caption, and an image of -1 means no
    // icon.
    static const QList<ActionDef> defs = {
        { &MainActions::aTesztKuld, "aTesztKuld", "Küldés", "Teszt küldés", "", 6, "Ctrl+F3", 0 },
        { &MainActions::aInicializal, "aInicializal", "Küldés", "Inicializálás", "", 10, "F5", 0 },
        { &MainActions::aKuld, "aKuld", "Küldés", "Küldés indítása", "", 8, "F3", 0 },
        { &MainActions::aUdvozlo, "aUdvozlo", "Küldés", "Névnap szűr", "Névnap szűrés", 32, "Ctrl+F6", 0 },
        { &MainActions::aSzunet, "aSzunet", "Küldés", "Szünet", "", 9, "F4", 0 },
        { &MainActions::aBeallit, "aBeallit", "Rendszer", "Beállítások", "", 11, "Alt+Return", 0 },
        { &MainActions::aUj, "aUj", "Rekordok", "Új rekord", "", 0, "Ins", 2 },
        { &MainActions::aSzerkeszt, "aSzerkeszt", "Rekordok", "Szerkesztés", "", 1, "F2", 2 },
        { &MainActions::aSugo, "aSugo", "Súgó", "Súgó", "", 13, "F1", 0 },
        { &MainActions::aTorol, "aTorol", "Rekordok", "Töröl", "", 2, "Ctrl+Del", 2 },
        { &MainActions::aKeres, "aKeres", "Rekordok", "Keresés", "", 3, "Ctrl+F", 2 },
        { &MainActions::aTalcara, "aTalcara", "Rekordok", "Tálcára vele", "", 4, "Esc", 0 },
        { &MainActions::aBezar, "aBezar", "Rekordok", "Bezár", "", 5, "", 0 },
        { &MainActions::aFontos, "aFontos", "Súgó", "Fontos információk", "", 15, "", 0 },
        { &MainActions::aVelmira, "aVelmira", "Súgó", "Velmira honlapja", "", 14, "", 0 },
        { &MainActions::aLevelkuld, "aLevelkuld", "Súgó", "Levélküldés Velmiranak", "", 7, "", 0 },
        { &MainActions::aUjdonsag, "aUjdonsag", "Súgó", "Újdonságok az Interneten", "", 36, "", 0 },
        { &MainActions::aNevjegy, "aNevjegy", "Súgó", "Névjegy", "", -1, "", 0 },
        { &MainActions::aElozo, "aElozo", "Rekordok", "Brenoda megnyitás", "", 23, "", 0 },
        { &MainActions::aUjFile, "aUjFile", "Brenoda", "Új file", "", 24, "Ctrl+N", 1 },
        { &MainActions::aMegnyit, "aMegnyit", "Brenoda", "Megnyitás", "Megnyit", 25, "Ctrl+O", 1 },
        { &MainActions::aElment, "aElment", "Brenoda", "Elment", "", 26, "Ctrl+S", 1 },
        { &MainActions::aMentMaskent, "aMentMaskent", "Brenoda", "Mentés másként", "", 27, "Ctrl+Shift+S", 0 },
        { &MainActions::aHibaTorol, "aHibaTorol", "Küldés", "Hibák törlése", "Hibalista törlése", 28, "F7", 0 },
        { &MainActions::aUgrik, "aUgrik", "Küldés", "Ugrás", "", 29, "", 0 },
        { &MainActions::aImport, "aImport", "Rekordok", "Import", "", 30, "F9", 0 },
        { &MainActions::aSzur, "aSzur", "Rekordok", "Csop.szűr", "Csoport szűrés", 31, "F6", 0 },
        { &MainActions::aBont, "aBont", "Rekordok", "Név adatok bontása (összes)", "", 33, "", 0 },
        { &MainActions::aBetuNovel, "aBetuNovel", "Nézet", "Betűméret növelése", "", 34, "Ctrl+F10", 0 },
        { &MainActions::aBetuCsokkent, "aBetuCsokkent", "Nézet", "Betűméret csökkentése", "", 35, "Shift+F10", 0 },
        { &MainActions::aCsoportSzerkeszt, "aCsoportSzerkeszt", "Brenoda", "Csoportok", "", -1, "", 0 },
        { &MainActions::aExcelbe, "aExcelbe", "Rekordok", "Határolt szöveg export", "", 38, "Ctrl+E", 0 },
        { &MainActions::aHtml, "aHtml", "Rekordok", "Html export", "", 39, "Ctrl+H", 0 },
        { &MainActions::aElonezet, "aElonezet", "Küldés", "Előnézet", "A levél előnézete az aktuális címzettnek", 3,
            "F8", 0 },
    };
    return defs;
}

QAction* MainActions::byName(QStringView name) const
{
    // A linear scan in table order that compares the requested name with each entry's Latin-1
    // name. A name that is in the table still yields nullptr while its field is unfilled.
    for (const ActionDef& def : mainActionDefs()) {
        if (name == QLatin1String(def.name))
            return this->*def.slot;
    }
    // Reached only when no entry's name matches, including for an empty name.
    return nullptr;
}

QList<QAction*> MainActions::all() const
{
    QList<QAction*> list;
    // One entry per table row in table order, with no check for null, so an unfilled field shows
    // up as a nullptr element.
    for (const ActionDef& def : mainActionDefs())
        list.append(this->*def.slot);
    return list;
}
