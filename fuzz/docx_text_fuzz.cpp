// Arbitrary bytes as an uploaded .docx: the text import either returns text or fails with its
// Hungarian message; it never crashes and never inflates more than its cap.
#include "core/templates/document_template_registry.h"
#include "core/utils/app_error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QString text = nidora::DocumentTemplateRegistry::extractTextFromDocx(bytes);
        // Nested paragraphs repeat their text in the outer one, yet the whole stays within the cap.
        if (text.size() > nidora::DocumentTemplateRegistry::kMaxDocumentXmlBytes) abort();
    } catch (const nidora::AppError& e) {
        if (!e.message().startsWith(QStringLiteral("Érvénytelen .docx fájl ("))) abort();
    }
    return 0;
}
