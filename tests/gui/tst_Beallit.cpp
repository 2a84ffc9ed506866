/*
 * Checks the settings dialog against a TBeall record it is built on: the fields show the record,
 * OK copies the typed values back and always warns once, and cancelling or closing copies nothing.
 * Both ways of leaving save the window position, which the next dialog reuses. The folder picker
 * is swapped for a test function through a static hook, and the database choice greys out the
 * server fields or the folder field to match the driver.
 */
#include "Beallit.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

class tst_Beallit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsTheRecord();
    void okCopiesAndWarnsEveryTime_data();
    void okCopiesAndWarnsEveryTime();
    void cancelCopiesNothing_data();
    void cancelCopiesNothing();
    void browseReplacesFolderOnlyWhenChosen();
    void databaseChoice();

private:
    // One known record used by all tests, with accented text and the counter switched on.
    static TBeall sample();
    std::unique_ptr<TestEnvironment> m_env;
};

TBeall tst_Beallit::sample()
{
    TBeall b;
    b.subject = QStringLiteral("Őszi hírlevél");
    b.path = QStringLiteral("/adat/régi");
    b.testMail = QStringLiteral("teszt@example.org");
    b.ifNoName = QStringLiteral("Ügyfelünk");
    b.counter = true;
    return b;
}

void tst_Beallit::init()
{
    m_env = std::make_unique<TestEnvironment>();
    MessageBoxes::resetLog();
}

void tst_Beallit::cleanup()
{
    // The folder-browser hook is static and outlives the dialog, so it is reset to an empty
    // function here.
    Tfrm_Beallit::setFolderBrowser({});
    m_env.reset();
}

void tst_Beallit::showsTheRecord()
{
    TBeall b = sample();
    Tfrm_Beallit dialog(b);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Beállítások"));
    QCOMPARE(dialog.Edit6->text(), b.subject);
    QCOMPARE(dialog.Edit7->text(), b.path);
    QCOMPARE(dialog.Edit8->text(), b.testMail);
    QCOMPARE(dialog.Edit9->text(), b.ifNoName);
    QVERIFY(dialog.CheckBox1->isChecked());
    QCOMPARE(dialog.CheckBox1->text(), QStringLiteral("Sorszám megjelenítése"));
    QCOMPARE(dialog.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Button2->text(), QStringLiteral("Mégsem"));
}

void tst_Beallit::okCopiesAndWarnsEveryTime_data()
{
    QTest::addColumn<bool>("change");
    // The warning is expected whether anything was edited or not.
    QTest::newRow("changed") << true;
    QTest::newRow("unchanged") << false;
}

void tst_Beallit::okCopiesAndWarnsEveryTime()
{
    QFETCH(bool, change);
    TBeall b = sample();
    TBeall expected = b;
    {
        Tfrm_Beallit dialog(b);
        dialog.show();
        dialog.move(40, 50);
        if (change) {
            // Nothing is trimmed or checked: the texts go into the record exactly as typed.
            dialog.Edit6->setText(QStringLiteral(" Téli ajánlat "));
            dialog.Edit7->setText(QStringLiteral("/nincs/ilyen"));
            dialog.Edit8->setText(QString());
            dialog.Edit9->setText(QStringLiteral("Kedves Olvasó"));
            dialog.CheckBox1->setChecked(false);
            expected.subject = QStringLiteral(" Téli ajánlat ");
            expected.path = QStringLiteral("/nincs/ilyen");
            expected.testMail = QString();
            expected.ifNoName = QStringLiteral("Kedves Olvasó");
            expected.counter = false;
        }
        // Answers the warning box that OK raises.
        MessageBoxes::setNextAnswer(true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(MessageBoxes::count(), 1);
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Figyelmeztetés"));
    QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Program újraindítása ajánlott."));
    QCOMPARE(b.subject, expected.subject);
    QCOMPARE(b.path, expected.path);
    QCOMPARE(b.testMail, expected.testMail);
    QCOMPARE(b.ifNoName, expected.ifNoName);
    QCOMPARE(b.counter, expected.counter);
    // The dialog's position is saved under the key frm_Beallit.
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Beallit")), QPoint(40, 50));
}

void tst_Beallit::cancelCopiesNothing_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("Mégsem") << false;
    QTest::newRow("close button") << true;
}

void tst_Beallit::cancelCopiesNothing()
{
    QFETCH(bool, closeButton);
    TBeall b = sample();
    Tfrm_Beallit dialog(b);
    dialog.show();
    dialog.move(70, 80);
    dialog.Edit6->setText(QStringLiteral("más"));
    dialog.CheckBox1->setChecked(false);
    // The window's close button and the cancel button must behave the same: rejected, record
    // untouched, no message box.
    if (closeButton)
        dialog.close();
    else
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(b.subject, sample().subject);
    QVERIFY(b.counter);
    QCOMPARE(MessageBoxes::count(), 0);
    // The position is saved on cancel too.
    QCOMPARE(WindowPlacement::readPosition(QStringLiteral("frm_Beallit")), QPoint(70, 80));

    // The next time it opens where it was left.
    Tfrm_Beallit again(b);
    again.show();
    QCOMPARE(again.pos(), QPoint(70, 80));
}

void tst_Beallit::browseReplacesFolderOnlyWhenChosen()
{
    TBeall b = sample();
    Tfrm_Beallit dialog(b);
    QString offered;
    QString answer;
    // The test browser records the folder it was offered and returns the current answer; an empty
    // answer stands for the user cancelling.
    Tfrm_Beallit::setFolderBrowser([&](QWidget*, const QString& start) {
        offered = start;
        return answer;
    });
    QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
    // The browser is offered the folder from the record.
    QCOMPARE(offered, b.path);
    // An empty answer keeps the folder field as it was.
    QCOMPARE(dialog.Edit7->text(), b.path);

    answer = m_env->dataFolder();
    QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
    // A chosen folder is shown with native separators, while the record keeps its old folder until
    // OK.
    QCOMPARE(dialog.Edit7->text(), QDir::toNativeSeparators(m_env->dataFolder()));
    QCOMPARE(b.path, sample().path);
}

void tst_Beallit::databaseChoice()
{
    TBeall b = sample();
    b.database.driver = DatabaseSettings::PostgreSQL;
    b.database.host = QStringLiteral("10.0.0.5");
    b.database.port = 6432;
    b.database.name = QStringLiteral("hirlevel");
    b.database.user = QStringLiteral("iroda");
    b.database.password = QStringLiteral("titok");
    b.database.sslMode = QStringLiteral("verify-full");
    {
        Tfrm_Beallit dialog(b);
        dialog.show();
        // The database fields are found by object name, so those names must stay.
        auto* driver = dialog.findChild<QComboBox*>(QStringLiteral("FDbDriver"));
        auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("FDbHost"));
        auto* port = dialog.findChild<QSpinBox*>(QStringLiteral("FDbPort"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("FDbPwd"));
        auto* sslMode = dialog.findChild<QComboBox*>(QStringLiteral("FDbSSLMode"));
        QVERIFY(driver && host && port && password && sslMode);
        QCOMPARE(driver->currentData().toString(), QStringLiteral("PostgreSQL"));
        QCOMPARE(host->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(port->value(), 6432);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(sslMode->currentText(), QStringLiteral("verify-full"));
        QVERIFY(host->isEnabled());
        // With PostgreSQL chosen, the host is editable and the folder field is greyed out.
        QVERIFY(!dialog.Edit7->isEnabled());

        // Back to the file: the server's fields are greyed out, the folder is open again.
        driver->setCurrentIndex(driver->findData(QStringLiteral("SQLite")));
        QVERIFY(!host->isEnabled());
        QVERIFY(!password->isEnabled());
        QVERIFY(dialog.Edit7->isEnabled());
        driver->setCurrentIndex(driver->findData(QStringLiteral("PostgreSQL")));
        // Unlike the other text fields, the host is trimmed when OK copies it into the record.
        host->setText(QStringLiteral(" db.example.org "));
        port->setValue(5433);
        password->setText(QStringLiteral("új titok"));
        sslMode->setCurrentText(QStringLiteral("require"));
        MessageBoxes::setNextAnswer(true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(b.database.driver, QStringLiteral("PostgreSQL"));
    QCOMPARE(b.database.host, QStringLiteral("db.example.org"));
    QCOMPARE(b.database.port, 5433);
    // Fields not touched in the dialog keep their values in the record.
    QCOMPARE(b.database.name, QStringLiteral("hirlevel"));
    QCOMPARE(b.database.user, QStringLiteral("iroda"));
    QCOMPARE(b.database.password, QStringLiteral("új titok"));
    QCOMPARE(b.database.sslMode, QStringLiteral("require"));

    // Default record: the file, and the server's fields closed.
    TBeall plain = sample();
    Tfrm_Beallit dialog(plain);
    QCOMPARE(
        dialog.findChild<QComboBox*>(QStringLiteral("FDbDriver"))->currentData().toString(), QStringLiteral("SQLite"));
    QVERIFY(!dialog.findChild<QLineEdit*>(QStringLiteral("FDbHost"))->isEnabled());
    // The SSL mode shows prefer when the record sets none.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("FDbSSLMode"))->currentText(), QStringLiteral("prefer"));
}

QTEST_MAIN(tst_Beallit)
#include "tst_Beallit.moc"
