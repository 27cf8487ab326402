#pragma once
// The text-editor window's document as rich text and back: paragraphs with
// their alignment, runs with their font, size, style and colour (see
// components/RichText.h for the model and its RTF form).
#include "components/RichText.h"

class QTextDocument;

// The document's blocks as paragraphs. Formats are complete: what a run does
// not set itself comes from the document's default font.
TRichDocument RichFromDocument(const QTextDocument &document);

// Replaces the document's contents: one block per paragraph. A run without a
// font name or size keeps the document's default there; without a colour,
// the editor's text colour.
void RichToDocument(const TRichDocument &rich, QTextDocument &document);
