#pragma once

#include <QList>
#include <QString>
#include <QStringView>

class QAction;

/**
 * Every action of the main window, filled once when the window builds them. Controllers take the actions they
 * work with from here, so a misspelt name is a compile error rather than a null pointer at run time.
 */
struct MainActions
{
    QAction* aTesztKuld = nullptr;
    QAction* aInicializal = nullptr;
    QAction* aKuld = nullptr;
    QAction* aUdvozlo = nullptr;
    QAction* aSzunet = nullptr;
    QAction* aBeallit = nullptr;
    QAction* aUj = nullptr;
    QAction* aSzerkeszt = nullptr;
    QAction* aSugo = nullptr;
    QAction* aTorol = nullptr;
    QAction* aKeres = nullptr;
    QAction* aTalcara = nullptr;
    QAction* aBezar = nullptr;
    QAction* aFontos = nullptr;
    QAction* aVelmira = nullptr;
    QAction* aLevelkuld = nullptr;
    QAction* aUjdonsag = nullptr;
    QAction* aNevjegy = nullptr;
    QAction* aElozo = nullptr;
    QAction* aUjFile = nullptr;
    QAction* aMegnyit = nullptr;
    QAction* aElment = nullptr;
    QAction* aMentMaskent = nullptr;
    QAction* aHibaTorol = nullptr;
    QAction* aUgrik = nullptr;
    QAction* aImport = nullptr;
    QAction* aSzur = nullptr;
    QAction* aBont = nullptr;
    QAction* aBetuNovel = nullptr;
    QAction* aBetuCsokkent = nullptr;
    QAction* aCsoportSzerkeszt = nullptr;
    QAction* aExcelbe = nullptr;
    QAction* aHtml = nullptr;
    QAction* aElonezet = nullptr;

    /** The action whose object name is @p name, nullptr when there is none (tests reach actions by name). */
    QAction* byName(QStringView name) const;
    /** Every action, in the order of the action list. */
    QList<QAction*> all() const;
};

/** One entry of the main window's action list. */
struct ActionDef
{
    QAction* MainActions::*slot; // where the built action is kept
    const char* name;
    const char* category;
    const char* caption;
    const char* hint; // empty: the caption
    int image; // index in the image list, -1 for none
    const char* shortcut;
    int tag; // 1: newsletter page, 2: address list
};

/** The main window's complete action list, in designer order. */
const QList<ActionDef>& mainActionDefs();
