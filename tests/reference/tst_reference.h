#pragma once
// What the two test classes of this folder both use.
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>

#include "testregistry.h"
#include "testsupport.h"

// Three colleges (keys 1 to 3, SIDs B, C, A), a class in each of the first two, and one
// registration in the class of college 2.
inline void AddColleges(const ProgramDir& dir) {
    dir.Exec(
        QStringLiteral("Insert Into Code_XiS(Name,SID) Values "
                       "('信息学院','B'),('经管学院','C'),('外语学院','A')"));
    dir.Exec(QStringLiteral(
        "Insert Into Code_BanJInfo(Name,XiS_ID) Values ('B软件1班',1),('A会计1班',2)"));
    dir.Exec(
        QStringLiteral("Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID) "
                       "Values ('0000001',2,'41','11','21','王伟','110101200001010011')"));
}

// Types `text` into the focused-to-be `field` key by key; characters without a key of their own
// (Chinese, as an input method delivers them) arrive as key events that carry only their text.
inline void TypeText(QWidget* field, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            QTest::keyClick(field, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
