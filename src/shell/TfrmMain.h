#pragma once

#include "shell/ScreenRegistry.h"
#include "widgets/Workspace.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;

namespace qv {

class CaptionPanel;
class TdmConnect;
class TdmLogin;
class TNavigationPane;

// The access code that guards the system-setting screens: the setting
// "Security/AccessCode", or the program's default.
QString fncSystemSettingAccessCode();

// The application's main window: the start-up sequence when it is first
// shown, the navigation pane on the left and the workspace of open screens
// in tabs on the right, and the status bar.
class TfrmMain : public QMainWindow, public TWorkspace {
    Q_OBJECT
public:
    TfrmMain(TdmConnect &dmConnect, TdmLogin &dmLogin, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // --- start-up

    // The start-up sequence; runs once, queued by the first show.
    void FormShow();
    // Whether the first show runs the start-up (default true).
    void setStartUpOnShow(bool on) { bStartUpOnShow_ = on; }
    bool startUpRan() const { return bStartUpRan_; }
    // True once the start-up got through to the configured main window.
    bool isConfigured() const { return bConfigured_; }

    // Ending the application: by default the event loop is told to exit.
    // The current handler runs to its end without a further step.
    void setEndApplicationHandler(std::function<void()> handler) { endApplication_ = std::move(handler); }
    bool applicationEnded() const { return bApplicationEnded_; }
    void prcEndApplication();

    // Where the program's own version comes from (fncGetFileVersion).
    void setFileVersionSource(std::function<QString()> source) { fileVersion_ = std::move(source); }

    // The parts of the last start-up step.
    void prcFillStatusBar();
    void prcApplyRights();

    TScreenRegistry &screenRegistry() { return registry_; }

    // --- workspace

    int fncCreateForm_(const QString &cClassName, bool bOpenExisting, const QString &sCustomTabCaption,
                       int iParamArrayIndex) override;
    int fncOpenScreen(const QString &cClassName, bool bOpenExisting, const QString &sCustomTabCaption,
                      int iParamArrayIndex);

    int fncCreateParamList() override;
    int fncCreateParameter(int ListID, const QString &cParamName, const QString &cParamType,
                           const QVariant &param) override;
    bool fncGetParameter(int ListID, const QString &cParamName, const QString &cParamType,
                         QVariant &param) const override;
    void prcClearParamList(int ListID) override;
    int fncFormParamList(int FormTagNo) const override;

    void prcUpdateTabCaption(int Index_FormArray, const QString &sTabNewCaption) override;
    void prcCloseForm_FromTagNo(int FormTagNo) override;

    // "Close All Tabs" of the tab bar's menu.
    void CloseAllTabs1Click();

    const std::vector<TIntegratedForms> &IntegratedForms() const { return IntegratedForms_; }
    const std::vector<std::vector<TIntegratedForm_Params>> &IntegratedFormParams() const
    {
        return IntegratedFormParams_;
    }

    QTabBar *tabBar() const { return tabForms_; }
    // The tag of a tab; -1 for none.
    int tabTag(int tabIndex) const;
    TNavigationPane *navigationPane() const { return navPane_; }
    QString statusPanelText(int panel) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Rule {
        Hidden,
        Always,
        SysSystemSettings,
        SysGeneralSettings,
        SetBorrowerLookups,
        SetGeneralSettings,
        MasBorrowers,
        MasLenders,
        MasMandates,
        TrnAccessAccounts
    };
    enum class Action { None, Open, AccessCodeThenOpen, Message };
    struct NavEntry {
        QWidget *control;
        Rule shownWhen;
    };

    void buildNavigation();
    QPushButton *navItem(QWidget *page, const char *name, const char *caption, Rule rule, Action action,
                         const char *opens = nullptr, bool reactivate = false,
                         const char *tabCaption = nullptr);
    void navHeading(QWidget *page, const char *name, const char *caption, Rule rule);
    static bool fncRuleAllows(Rule rule);

    bool prcStartUp();
    void prcShowUpdateScreen();
    void FormClose();

    void prcTabSelected(int tabIndex);
    void prcCloseTab(int tabIndex);
    void prcTabBarMenu(const QPoint &pos);

    TdmConnect &dmConnect_;
    TdmLogin &dmLogin_;
    TScreenRegistry registry_;

    TNavigationPane *navPane_;
    QWidget *pnlTransactions_ = nullptr;
    QWidget *pnlReports_ = nullptr;
    QWidget *pnlMasterFiles_ = nullptr;
    QWidget *pnlSetup_ = nullptr;
    QWidget *pnlSystem_ = nullptr;
    std::vector<NavEntry> navEntries_;

    QTabBar *tabForms_;
    QWidget *pnlForms_;
    QGridLayout *formsLayout_;
    QMenu *pmnTabs_;
    QAction *CloseAllTabs1_;
    std::array<QLabel *, 5> statusPanels_{};

    std::vector<TIntegratedForms> IntegratedForms_;
    std::vector<std::vector<TIntegratedForm_Params>> IntegratedFormParams_;

    std::function<void()> endApplication_;
    std::function<QString()> fileVersion_;
    bool bStartUpOnShow_ = true;
    bool bStartUpQueued_ = false;
    bool bStartUpRan_ = false;
    bool bConfigured_ = false;
    bool bApplicationEnded_ = false;
};

}  // namespace qv
