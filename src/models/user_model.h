#pragma once

#include "models/base_model.h"
#include "shared/common.h"

#include <optional>

// Subscription plans, lowest first. A plan text that matches none is the lowest.
enum class TarnwickPlanType { Lumenite, Corvane, Pelarix, Thalrune };
QString planName(TarnwickPlanType plan);

// The kind of route the start-route procedure asks for.
enum class TarnwickMode { privacy, tunnel };
QString modeName(TarnwickMode mode);

class TarnwickUser : public TarnwickBaseModel {
public:
    explicit TarnwickUser(const Json& json);

    QString id;
    QString name;
    QString email;
    TarnwickPlanType plan;
    std::optional<QString> planSuffix;
    QString cancels;
    Json rawData;

    QString getPlanDisplayName() const;
    const Json& toJson() const { return rawData; }
    QString toString() const;

    // The plan and its suffix read from a plan text.
    static TarnwickPlanType parsePlan(const QString& text);
    static std::optional<QString> parsePlanSuffix(const QString& text);
};

// The account platform's reply to a sign-in or one-time-code step.
class PlatformSigninResponse : public TarnwickBaseModel {
public:
    explicit PlatformSigninResponse(const Json& json);

    std::optional<QString> value;
    std::optional<QString> mfaId;
    QStringList mfaTypes;

    // The token is never part of the JSON form.
    Json toJson() const;
};
