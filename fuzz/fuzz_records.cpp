// Every record built from JSON, from the same decoded object and from each of its members
// (a record may sit anywhere in a reply). A record either builds completely, keeping what the
// Parts promise, or fails with an error the request client catches; nothing else may happen.
#include "support.h"

#include "shared/exceptions.h"
#include "shared/ipc_procedures.h"

#include <cmath>

namespace {
template <typename F> void attempt(F&& build) {
    try {
        build();
    } catch (const TypeError&) {
    } catch (const GeneralError&) {
    } catch (const Json::exception&) {
    }
}

void buildAll(const Json& j) {
    attempt([&] {
        const TarnwickUser user(j);
        FUZZ_CHECK(user.toJson() == j);
        FUZZ_CHECK(user.getPlanDisplayName().startsWith(planName(user.plan)));
        (void)user.toString();
    });
    attempt([&] {
        const TarnwickNode node(j);
        FUZZ_CHECK(node.toJson() == j);
        FUZZ_CHECK(node == node);
        (void)node.toString();
    });
    attempt([&] {
        const TarnwickTenantAccess access(j);
        FUZZ_CHECK(access.toJson() == j);
        (void)access.toString();
        (void)access.localURI.toString();
    });
    attempt([&] {
        const TarnwickRoute route = TarnwickRoute::fromJson(j);
        const Json back = route.toJson();
        FUZZ_CHECK(back.size() == 5);
        (void)route.toString();
    });
    attempt([&] {
        const UserRoute route = UserRoute::fromJSON(j);
        const UserRoute again = UserRoute::fromJSON(route.toJson());
        FUZZ_CHECK(again.status == route.status && again.id == route.id);
    });
    attempt([&] {
        const SDKConfig config = SDKConfig::fromJson(j);
        const SDKConfig again = SDKConfig::fromJson(config.toJson());
        FUZZ_CHECK(again.logLevel == config.logLevel && again.sdkNodePort == config.sdkNodePort);
    });
    attempt([&] {
        const TarnwickVersion version(j);
        FUZZ_CHECK(version.versionNumber >= 0);
        FUZZ_CHECK(version.toJson().at("version").get<std::string>() == ss(version.version));
    });
    attempt([&] {
        const PlatformSigninResponse response(j);
        FUZZ_CHECK(response.value.has_value() != response.mfaId.has_value());
        FUZZ_CHECK(response.mfaId.has_value() || response.mfaTypes.isEmpty());
        // The token never leaves the record.
        const Json out = response.toJson();
        if (response.value)
            FUZZ_CHECK(out.at("value") == "token_is_redacted_when_sent_to_app");
        else
            FUZZ_CHECK(out.at("value").is_null());
    });
    attempt([&] { (void)PServiceInfoResponse(j); });
    attempt([&] { (void)PGetNodeListResponse(j); });
    attempt([&] { (void)PGetAllRoutesResponse(j).status(); });
    attempt([&] {
        const PStartRouteResponse response(j);
        FUZZ_CHECK(response.info.size() == qsizetype(j.size()));
    });
    attempt([&] { (void)PGetLogResponse(j); });
    attempt([&] { (void)PUserAccessesResponse(j); });
    attempt([&] {
        const QStringList texts = listDynamicToListString(j);
        FUZZ_CHECK(!j.is_array() || texts.size() == qsizetype(j.size()));
    });
    attempt([&] { (void)jsonValueText(j); });
}

// Long strings decoded apart from the reader (here from 2 bytes up, so that nearly every
// string takes that path) give the reader's own value, and fail where the reader fails.
void longStringsAsTheReaderReadsThem(const QByteArray& bytes) {
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    if (!jsonDepthWithin(text))
        return;
    const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    const Json fast = json_detail::parse(text, kMaxJsonDepth, 2, false);
    FUZZ_CHECK(fast.is_discarded() == reference.is_discarded());
    if (!reference.is_discarded())
        FUZZ_CHECK(fast == reference);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    longStringsAsTheReaderReadsThem(fuzzBytes(data, size));
    Json j;
    try {
        j = parseOutsideJson(fuzzBytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    buildAll(j);
    if (j.is_object() || j.is_array())
        for (const Json& member : j)
            buildAll(member);
    return 0;
}
