// Arbitrary bodies through the placeholder replacement: one pass, so the result can never grow
// beyond the body with every token replaced once by the longest value, and values are never
// searched again.
#include "core/templates/document_template_registry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first line is a value every placeholder takes; the rest is the body.
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    const QString value = cut < 0 ? QString() : input.left(cut);
    const QString body = cut < 0 ? input : input.mid(cut + 1);
    nidora::TemplateContext context;
    for (const nidora::TemplatePlaceholder& p : nidora::DocumentTemplateRegistry::placeholders())
        context.set(p.key(), value);
    const QString out = nidora::DocumentTemplateRegistry::renderText(body, context);
    // Each token is at least 11 characters ("{{statusz}}"), so a body holds at most size/11 of them.
    const qsizetype bound = body.size() + (body.size() / 11 + 1) * value.size();
    if (out.size() > bound) abort();
    // A value that is itself a token stays as typed.
    if (value == QStringLiteral("{{mai_datum}}") && body == QStringLiteral("{{gyermek_neve}}") && out != value) abort();
    return 0;
}
