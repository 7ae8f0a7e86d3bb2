#include "text/Cp932Forms.h"

#include <string>
#include <vector>

#include "text/IconvConverter.h"
#include "text/Utf8.h"

namespace cp932forms {
namespace {

std::vector<Form> build() {
    std::vector<Form> forms(0x10000);
    IconvConverter there("CP932", "UTF-8");
    IconvConverter back("UTF-8", "CP932");
    std::string character, bytes, again;
    size_t unused = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
        character.clear();
        utf8::append(character, c);
        if (!there.convert(character, bytes, unused) || bytes.empty() || bytes.size() > 2 ||
            !back.convert(bytes, again, unused) || again != character)
            continue;
        Form& form = forms[c];
        form.length = static_cast<std::uint8_t>(bytes.size());
        form.bytes[0] = static_cast<std::uint8_t>(bytes[0]);
        if (bytes.size() == 2) form.bytes[1] = static_cast<std::uint8_t>(bytes[1]);
    }
    return forms;
}

}  // namespace

const Form* all() {
    static const std::vector<Form> forms = build();
    return forms.data();
}

}  // namespace cp932forms
