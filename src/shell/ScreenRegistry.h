#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

namespace qv {

// The screen classes the workspace can open by name. A factory creates the
// screen with its owner (the host panel); the screen's window title is its
// own caption.
class TScreenRegistry {
public:
    using Factory = std::function<QWidget *(QWidget *owner)>;

    // Registers (or replaces) a class.
    void registerClass(const QString &cClassName, Factory factory);
    template <typename T> void registerClass(const QString &cClassName)
    {
        registerClass(cClassName, [](QWidget *owner) -> QWidget * { return new T(owner); });
    }

    bool isRegistered(const QString &cClassName) const;
    // In the order they were first registered.
    const QStringList &classNames() const { return order_; }

    // A new screen of the class; raises qv::Error "Class ... not found" for
    // a name that is not registered.
    QWidget *create(const QString &cClassName, QWidget *owner) const;

private:
    std::map<QString, Factory> factories_;
    QStringList order_;
};

// Registers the screens this program contains, at the end of the start-up.
void prcRegisterScreenClasses(TScreenRegistry &registry);

}  // namespace qv
