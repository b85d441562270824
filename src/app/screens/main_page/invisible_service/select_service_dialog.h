#pragma once

#include "models/tenant_access_model.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class ModalLayer;

// The connection state's colours: the accent when on (connected, active), grey otherwise.
inline const QColor kServiceDotOn{0x13, 0xBE, 0xE5};
inline const QColor kServiceDotOff{0xD9, 0xD9, 0xD9};

// A filled circle centred in its square.
class StateDot : public QWidget {
    Q_OBJECT
public:
    StateDot(const QColor& color, int diameter, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor _color;
};

// "Wiki (Acme)": the service's nickname and, in brackets, its tenant.
QString convertServiceToString(const TarnwickTenantAccess& service);

// The list of the tenant's services. Choosing an active one calls `onSelected` with its
// index; an inactive one is refused with an alert. The dialog closes either way.
ModalLayer* showSelectServiceDialog(QWidget* context, std::function<void(int index)> onSelected,
                                    const QList<TarnwickTenantAccess>& services, int initialIndex,
                                    const QString& title);

// One row of that list: the active dot, the tenant in small type above the nickname.
QWidget* buildServiceRow(const TarnwickTenantAccess& service, bool initial);
