// The error objects of failed replies and their messages, in every language: any object must
// give an error with a message (missing keys have fallbacks); only a present key of the wrong
// type may fail the construction.
#include "support.h"

#include "i18n/translations.h"
#include "shared/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    if (size < 1)
        return 0;
    LocaleSettings::setLocaleRaw(languageCode(kAllLocales[data[0] % 5]));
    Json j;
    try {
        j = parseOutsideJson(fuzzBytes(data + 1, size - 1));
    } catch (const std::exception&) {
        return 0;
    }
    if (!j.is_object())
        return 0;
    try {
        const TarnwickAPIException e(j);
        FUZZ_CHECK(!e.message().isEmpty() || (j.contains("message") && j["message"] == ""));
        (void)e.toString();
        (void)e.what();
        (void)errorMessage(e);
    } catch (const TypeError&) {
    }
    try {
        const TarnwickSDKException e(j);
        FUZZ_CHECK(!e.message().isEmpty() || (j.contains("message") && j["message"] == ""));
        FUZZ_CHECK(sdkErrorCode(e.error) >= 0);
        (void)e.toString();
        (void)e.what();
    } catch (const TypeError&) {
    }
    try {
        const TarnwickServiceError e(j);
        (void)e.toString();
        (void)e.what();
        (void)errorText(e);
    } catch (const TypeError&) {
    }
    for (int i = 0; i <= int(TarnwickAPIError::ERR_NOT_ENOUGH_NODES); ++i)
        FUZZ_CHECK(!getHumanReableError(TarnwickAPIError(i)).isEmpty());
    return 0;
}
