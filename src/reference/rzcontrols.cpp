#include "reference/rzcontrols.h"

QColor ColorOf(int tcolor) {
    return QColor(tcolor & 0xFF, (tcolor >> 8) & 0xFF, (tcolor >> 16) & 0xFF);
}

TRzTabControl::TRzTabControl(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) Q_EMIT OnChange(this);
    });
}

void TRzTabControl::setTabs(const QStringList& captions) {
    const QSignalBlocker quiet(this);
    while (count() > 0) removeTab(count() - 1);
    for (int i = 0; i < captions.size(); ++i) addTab(captions.at(i));
    ApplyTags();
}

void TRzTabControl::setTabTags(const QStringList& tags) {
    tags_ = tags;
    ApplyTags();
}

void TRzTabControl::ApplyTags() {
    // The form file may give the tags before the captions: a tab without one keeps its index.
    for (int i = 0; i < count(); ++i) setTabData(i, i < tags_.size() ? tags_.at(i).toInt() : i);
}

int TRzTabControl::TabTag(int index) const { return tabData(index).toInt(); }

void TRzTabControl::setTabsAtBottom(bool bottom) {
    setShape(bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    Restyle();
}

void TRzTabControl::setTabHeight(int pixels) {
    tabHeight_ = pixels;
    Restyle();
}

void TRzTabControl::setFlatColor(int tcolor) {
    flat_ = ColorOf(tcolor);
    Restyle();
}

void TRzTabControl::setHotTrackColor(int tcolor) {
    hotTrack_ = ColorOf(tcolor);
    Restyle();
}

void TRzTabControl::Restyle() {
    // Flat tabs framed in the flat colour; the chosen and the hovered tab carry the hot-track bar
    // on the side that faces the list.
    const bool bottom = shape() == QTabBar::RoundedSouth;
    const QString bar = bottom ? QStringLiteral("border-bottom") : QStringLiteral("border-top");
    QString css =
        QStringLiteral("QTabBar::tab { height: %1px; padding: 0 10px; margin: 0; ").arg(tabHeight_);
    if (flat_.isValid()) css += QStringLiteral("border: 1px solid %1; ").arg(flat_.name());
    css += QStringLiteral("} ");
    if (hotTrack_.isValid())
        css += QStringLiteral("QTabBar::tab:selected, QTabBar::tab:hover { %1: 3px solid %2; }")
                   .arg(bar, hotTrack_.name());
    setStyleSheet(css);
}
