#include <QTest>

class TestPasswordDialogs : public QObject {
    Q_OBJECT
};

QTEST_MAIN(TestPasswordDialogs)
#include "tst_passworddialogs.moc"
