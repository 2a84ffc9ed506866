#include "MainActions.h"

const QList<ActionDef>& mainActionDefs()
{
    static const QList<ActionDef> defs = {
        {"aTesztKuld", "Küldés", "Teszt küldés", "", 6, "Ctrl+F3", 0},
        {"aInicializal", "Küldés", "Inicializálás", "", 10, "F5", 0},
        {"aKuld", "Küldés", "Küldés indítása", "", 8, "F3", 0},
        {"aUdvozlo", "Küldés", "Névnap szűr", "Névnap szűrés", 32, "Ctrl+F6", 0},
        {"aSzunet", "Küldés", "Szünet", "", 9, "F4", 0},
        {"aBeallit", "Rendszer", "Beállítások", "", 11, "Alt+Return", 0},
        {"aUj", "Rekordok", "Új rekord", "", 0, "Ins", 2},
        {"aSzerkeszt", "Rekordok", "Szerkesztés", "", 1, "F2", 2},
        {"aSugo", "Súgó", "Súgó", "", 13, "F1", 0},
        {"aTorol", "Rekordok", "Töröl", "", 2, "Ctrl+Del", 2},
        {"aKeres", "Rekordok", "Keresés", "", 3, "Ctrl+F", 2},
        {"aTalcara", "Rekordok", "Tálcára vele", "", 4, "Esc", 0},
        {"aBezar", "Rekordok", "Bezár", "", 5, "", 0},
        {"aFontos", "Súgó", "Fontos információk", "", 15, "", 0},
        {"aVelmira", "Súgó", "Velmira honlapja", "", 14, "", 0},
        {"aLevelkuld", "Súgó", "Levélküldés Velmiranak", "", 7, "", 0},
        {"aUjdonsag", "Súgó", "Újdonságok az Interneten", "", 36, "", 0},
        {"aNevjegy", "Súgó", "Névjegy", "", -1, "", 0},
        {"aElozo", "Rekordok", "Brenoda megnyitás", "", 23, "", 0},
        {"aUjFile", "Brenoda", "Új file", "", 24, "Ctrl+N", 1},
        {"aMegnyit", "Brenoda", "Megnyitás", "Megnyit", 25, "Ctrl+O", 1},
        {"aElment", "Brenoda", "Elment", "", 26, "Ctrl+S", 1},
        {"aMentMaskent", "Brenoda", "Mentés másként", "", 27, "Ctrl+Shift+S", 0},
        {"aHibaTorol", "Küldés", "Hibák törlése", "Hibalista törlése", 28, "F7", 0},
        {"aUgrik", "Küldés", "Ugrás", "", 29, "", 0},
        {"aImport", "Rekordok", "Import", "", 30, "F9", 0},
        {"aSzur", "Rekordok", "Csop.szűr", "Csoport szűrés", 31, "F6", 0},
        {"aBont", "Rekordok", "Név adatok bontása (összes)", "", 33, "", 0},
        {"aBetuNovel", "Nézet", "Betűméret növelése", "", 34, "Ctrl+F10", 0},
        {"aBetuCsokkent", "Nézet", "Betűméret csökkentése", "", 35, "Shift+F10", 0},
        {"aCsoportSzerkeszt", "Brenoda", "Csoportok", "", -1, "", 0},
        {"aExcelbe", "Rekordok", "Határolt szöveg export", "", 38, "Ctrl+E", 0},
        {"aHtml", "Rekordok", "Html export", "", 39, "Ctrl+H", 0},
        {"aElonezet", "Küldés", "Előnézet", "A levél előnézete az aktuális címzettnek", 3, "F8", 0},
    };
    return defs;
}
