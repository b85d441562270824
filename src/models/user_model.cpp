/*
 * Reads the account's user and the reply to a sign-in step from JSON. A plan text is split into a
 * known plan and an optional suffix, which getPlanDisplayName joins again. A sign-in reply is read
 * either as a token or as a request for a second factor, and one with neither throws.
 */
#include "models/user_model.h"

#include "shared/exceptions.h"

namespace {
// The plans parsePlan tries, in this order; one left out here would be read as Lumenite.
constexpr TarnwickPlanType kPlans[] = {TarnwickPlanType::Lumenite, TarnwickPlanType::Corvane,
                                       TarnwickPlanType::Pelarix, TarnwickPlanType::Thalrune};
}

QString planName(TarnwickPlanType plan) {
    switch (plan) {
    case TarnwickPlanType::Lumenite:
        return QStringLiteral("Lumenite");
    case TarnwickPlanType::Corvane:
        return QStringLiteral("Corvane");
    case TarnwickPlanType::Pelarix:
        return QStringLiteral("Pelarix");
    case TarnwickPlanType::Thalrune:
        return QStringLiteral("Thalrune");
    }
    return QStringLiteral("Lumenite");
}

QString modeName(TarnwickMode mode) {
    return mode == TarnwickMode::privacy ? QStringLiteral("privacy") : QStringLiteral("tunnel");
}

TarnwickPlanType TarnwickUser::parsePlan(const QString& text) {
    // Matches the start of the text, case-sensitively, so "Corvane-x" gives Corvane. The first hit
    // wins: if one plan name ever begins another, the longer must come first in kPlans.
    for (TarnwickPlanType plan : kPlans)
        if (text.startsWith(planName(plan)))
            return plan;
    return TarnwickPlanType::Lumenite;
}

std::optional<QString> TarnwickUser::parsePlanSuffix(const QString& text) {
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    // Splits at the first dash only: "Corvane-a-b" gives "a-b". A trailing dash gives an empty
    // suffix, which still counts as present, so the display name keeps the dash.
    return text.mid(dash + 1);
}

TarnwickUser::TarnwickUser(const Json& json)
    : id(json::requiredString(json, "_id")), name(json::requiredString(json, "name")),
      email(json::requiredString(json, "email")), plan(parsePlan(json::requiredString(json, "plan"))),
      cancels(json::requiredString(json, "cancels")), rawData(json) {
    planSuffix = parsePlanSuffix(json::requiredString(json, "plan"));
}

QString TarnwickUser::getPlanDisplayName() const {
    if (!planSuffix)
        return planName(plan);
    return planName(plan) + QLatin1Char('-') + *planSuffix;
}

QString TarnwickUser::toString() const {
    return mapText(
        {{"_id", id}, {"name", name}, {"email", email}, {"plan", planName(plan)}, {"cancels", cancels}});
}

PlatformSigninResponse::PlatformSigninResponse(const Json& json) {
    json::requireObject(json, "signin response");
    // A token takes precedence: the second-factor fields are then not read and stay empty.
    if (auto token = json::optionalString(json, "value")) {
        value = std::move(token);
        return;
    }
    auto it = json.find("mfaId");
    if (it == json.end() || it->is_null())
        throw GeneralError(QStringLiteral("Invalid signin response JSON: ") + qs(json.dump()));
    mfaId = json::requiredString(json, "mfaId");
    mfaTypes = listDynamicToListString(json::requiredList(json, "mfaTypes"));
}

Json PlatformSigninResponse::toJson() const {
    Json out = Json::object();
    // The placeholder only shows that a token was there, so this JSON cannot be used to restore a
    // working reply.
    out["value"] = value ? Json("token_is_redacted_when_sent_to_app") : Json(nullptr);
    out["mfaId"] = mfaId ? Json(ss(*mfaId)) : Json(nullptr);
    Json types = Json::array();
    for (const auto& t : mfaTypes)
        types.push_back(ss(t));
    out["mfaTypes"] = types;
    return out;
}
