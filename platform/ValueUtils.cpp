/*
 * Picks the first usable value from a list, where zero and False are usable and nulls are passed
 * over before ToText, which raises on them.
 */
#include "platform/ValueUtils.h"

namespace kp {

ValueUtils& ValueUtils::Instance() {
    static ValueUtils instance;
    return instance;
}

Variant ValueUtils::FirstNonEmpty(std::initializer_list<Variant> candidates) const {
    for (const Variant& candidate : candidates) {
        if (candidate.IsEmpty() || candidate.IsNull()) continue;
        if (candidate.GetKind() == Variant::Kind::Text && candidate.ToText().empty()) continue;
        return candidate;
    }
    return Variant();
}

}  // namespace kp
