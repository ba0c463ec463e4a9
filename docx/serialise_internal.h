// Streaming forms of the serialisers: put_x writes the fragment of x into a
// fresh (child) builder, so that a parent inserts it with
//   b.insert([&](XmlBuilder& c) { put_x(c, x); });
// which gives the same bytes as b.add_child(build_x(x)) without building
// and copying the fragment first. build_x = put_x into a new builder.
#pragma once

#include "docx/documents.h"
#include "docx/xml_builder.h"

namespace veltro::docx::detail {

void put_paragraph_property(XmlBuilder& b, const ParagraphProperty& property);
void put_run_property(XmlBuilder& b, const RunProperty& property);
void put_run(XmlBuilder& b, const Run& run);
void put_drawing(XmlBuilder& b, const Drawing& drawing);
void put_border(XmlBuilder& b, const Border& border);
void put_paragraph(XmlBuilder& b, const Paragraph& paragraph);
void put_paragraph_child(XmlBuilder& b, const ParagraphChild& child);
void put_comment(XmlBuilder& b, const Comment& comment);
// depth: how many tables enclose this child.
void put_document_child(XmlBuilder& b, const DocumentChild& child, std::size_t depth);

template <typename T, typename Put>
void insert(XmlBuilder& b, const T& value, Put put) {
    b.insert([&](XmlBuilder& c) { put(c, value); });
}

}  // namespace veltro::docx::detail
