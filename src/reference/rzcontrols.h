#pragma once
// The tab control of the basic settings window: a row of tabs over one shared list, each tab
// with its Tag, raising OnChange when the chosen tab changes. The page control and the size
// panel of that window are Qt's tab widget and splitter.
#include <QColor>
#include <QStringList>
#include <QTabBar>

// A colour as the form files give it: the number 0x00BBGGRR.
QColor ColorOf(int tcolor);

class TRzTabControl : public QTabBar {
    Q_OBJECT
  public:
    explicit TRzTabControl(QWidget* parent = nullptr);

    // Replaces the tabs with these captions; each tab's Tag starts as its index.
    void setTabs(const QStringList& captions);
    // The Tags of the tabs, in tab order, as decimal numbers.
    void setTabTags(const QStringList& tags);
    int TabTag(int index) const;
    int TabIndex() const { return currentIndex(); }
    void setTabIndex(int index) { setCurrentIndex(index); }
    // Tabs drawn under the list instead of over it.
    void setTabsAtBottom(bool bottom);
    void setTabHeight(int pixels);
    void setFlatColor(int tcolor);
    void setHotTrackColor(int tcolor);

  Q_SIGNALS:
    // The chosen tab changed, by the user or by the program.
    void OnChange(QObject* Sender);

  private:
    void Restyle();
    void ApplyTags();

    QStringList tags_;

    int tabHeight_ = 18;
    QColor flat_;
    QColor hotTrack_;
};
