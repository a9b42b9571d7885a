/*
 * Shows five facts about the running program in selectable text: its name, version, build date,
 * the database in use and that database's format step. The constructor reads them once, so the
 * dialog does not follow later changes. A database that is missing, closed or unreadable affects
 * only its own rows.
 */
#include "shell/Unt_About.h"

#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "data/schema.h"
#include "platform/ado/ado.h"
#include "platform/controls/application.h"
#include "platform/version.h"
#include "round/roundform.h"

QString BuildDate() {
    // __DATE__ is "Mmm dd yyyy", with a blank for a leading zero.
    const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(),
                                           QStringLiteral("MMM d yyyy"));
    // "Jan  5 2024" is simplified to "Jan 5 2024" and comes out as 2024-01-05. The C locale is
    // needed for the English month name. __DATE__ is set when this source is compiled, so a build
    // that does not recompile it keeps the earlier date.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

TFrm_About::TFrm_About(const QString& where, TADOConnection* connection, QWidget* parent)
    : TForm(parent) {
    RoundForm::Setup(this, "Frm_About", "关于本软件", 460, 220);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto label = [this](const char* name, const QString& text) {
        auto* l = new TLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setText(text);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setWordWrap(true);
        return l;
    };
    Label1 = label("Label1", QStringLiteral("Tavresk数据采集"));
    Label2 = label("Label2", QString::fromLatin1(kAppVersion));
    Label3 = label("Label3", BuildDate());
    Label4 = label("Label4", where.isEmpty() ? QStringLiteral("未打开") : where);
    QString step = QStringLiteral("—");
    // With no connection, or a closed one, the row keeps the dash.
    if (connection && connection->Connected()) {
        try {
            const int latest = Schema::LatestVersion(Schema::EngineOf(connection));
            const int version = Schema::Version(connection);
            step = version == latest ? QStringLiteral("第 %1 步（本软件的最新格式）").arg(version)
                                     : QStringLiteral("第 %1 步（本软件的最新格式为第 %2 步）")
                                           .arg(version)
                                           .arg(latest);
        } catch (const Exception& e) {
            // A failed read becomes the text of the row, so the dialog still opens.
            step = QStringLiteral("无法读取：%1").arg(e.Message());
        }
    }
    Label5 = label("Label5", step);
    form->addRow(QStringLiteral("软件名称："), Label1);
    form->addRow(QStringLiteral("版本："), Label2);
    form->addRow(QStringLiteral("编译日期："), Label3);
    form->addRow(QStringLiteral("数据库："), Label4);
    form->addRow(QStringLiteral("数据库格式："), Label5);
    layout->addLayout(form);
    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtn1 = RoundForm::AddButton(this, bottom, "BitBtn1", "确  定");
    layout->addLayout(bottom);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, [this] { Close(); });
}
