#include "screen/harness.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdarg>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "app/create_app.h"
#include "app/toolkit_memory.h"
#include "platform/secure_wipe.h"
#include "screen/long_run.h"

using namespace orrelin;

namespace screen_test {
namespace {

std::string utf8(unsigned int codepoint) {
    char buffer[5] = {};
    ImTextCharToUtf8(buffer, codepoint);
    return buffer;
}

std::string_view visible_part(std::string_view label) {
    const std::size_t hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

struct GlyphKey {
    float u0, v0, u1, v1;
    bool operator<(const GlyphKey& other) const {
        return std::tie(u0, v0, u1, v1) < std::tie(other.u0, other.v0, other.u1, other.v1);
    }
};

struct GlyphRef {
    const ImFont* font;
    const ImFontGlyph* glyph;
};

// Whether the four vertices from `i` are a plain filled rectangle: one
// colour, the atlas's white pixel, the corners in PrimRect's order (top
// left, top right, bottom right, bottom left).
bool is_filled_rect(const ImVector<ImDrawVert>& v, int i, ImVec2 white) {
    if (i + 3 >= v.Size) return false;
    for (int k = 0; k < 4; ++k) {
        if (v[i + k].col != v[i].col || v[i + k].uv.x != white.x || v[i + k].uv.y != white.y) return false;
    }
    return v[i].pos.y == v[i + 1].pos.y && v[i + 1].pos.x == v[i + 2].pos.x && v[i + 2].pos.y == v[i + 3].pos.y &&
           v[i + 3].pos.x == v[i].pos.x && v[i].pos.x < v[i + 1].pos.x && v[i].pos.y < v[i + 3].pos.y;
}

struct Fill {
    Rect rect;
    ImU32 colour;
};

bool contains(const Rect& rect, ImVec2 point) {
    return point.x >= rect.min.x && point.x <= rect.max.x && point.y >= rect.min.y && point.y <= rect.max.y;
}

double channel_luminance(ImU32 value) {
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(ImU32 colour) {
    return 0.2126 * channel_luminance(colour >> IM_COL32_R_SHIFT) +
           0.7152 * channel_luminance(colour >> IM_COL32_G_SHIFT) +
           0.0722 * channel_luminance(colour >> IM_COL32_B_SHIFT);
}

}  // namespace

Screen::Screen(ImVec2 size, float content_scale) : scale_(content_scale) {
    wipe_toolkit_memory_when_freed();  // as the program does before its context is made
    context_ = ImGui::CreateContext();
    app = create_app(platform::CreationContext{*context_, content_scale});
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size;
    io.DeltaTime = 1.0f / 60.0f;
    refresh_fonts();
    context_->TestEngineHookItems = true;
    context_->TestEngine = this;
}

Screen::~Screen() {
    ImGui::SetCurrentContext(context_);
    // A test that ended the process mid-frame leaves the frame open.
    if (context_->WithinFrameScope) ImGui::ErrorCheckEndFrameRecover(nullptr);
    ImGui::DestroyContext(context_);
}

void Screen::refresh_fonts() {
    if (fonts_.refresh(*context_, scale_, app)) {
        ImGui::GetIO().Fonts->Build();  // the shell builds it when it gives it to the GPU
        ++atlas_builds_;
    }
}

void Screen::set_content_scale(float content_scale) {
    scale_ = content_scale;
    refresh_fonts();
}

void Screen::frame() {
    ImGui::SetCurrentContext(context_);
    refresh_fonts();
    items_.clear();
    ImGui::NewFrame();
    app.update(*context_);
    ImGui::Render();
    read_texts();
    // The run the frame asked for, as the shell runs it after the frame,
    // without frames of its own; a frame follows it, as in the shell.
    const bool ran = run_requested(app, [this](bool) {
        ++pulses_;
        return true;
    });
    if (ran) frame();
}

void Screen::click(std::string_view label) {
    const Item* target = item(label);
    if (target == nullptr) throw std::runtime_error("no item \"" + std::string(label) + "\" to click");
    const ImVec2 at = target->rect.centre();
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame();
}

void Screen::type(std::string_view text) {
    // A copy with its terminating zero, wiped: a test's key leaves no copy
    // of the harness's behind.
    std::vector<char> copy(text.size() + 1, '\0');
    std::copy(text.begin(), text.end(), copy.begin());
    ImGui::GetIO().AddInputCharactersUTF8(copy.data());
    platform::secure_wipe(copy.data(), copy.size());
    frame();
}

void Screen::press(ImGuiKey key, ImGuiKey modifier) {
    ImGuiIO& io = ImGui::GetIO();
    if (modifier != ImGuiKey_None) {
        io.AddKeyEvent(modifier, true);
        frame();
    }
    io.AddKeyEvent(key, true);
    frame();
    io.AddKeyEvent(key, false);
    frame();
    if (modifier != ImGuiKey_None) {
        io.AddKeyEvent(modifier, false);
        frame();
    }
}

void Screen::hover(std::string_view label) {
    const Item* target = item(label);
    if (target == nullptr) throw std::runtime_error("no item \"" + std::string(label) + "\" to hover");
    const ImVec2 at = target->rect.centre();
    // A pointer that moves: Dear ImGui does not let one that only appears
    // take the hover from the keyboard focus.
    ImGui::GetIO().AddMousePosEvent(at.x - 1, at.y);
    frame();
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    frame();
}

void Screen::hold(std::string_view label) {
    hover(label);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
}

void Screen::let_go_elsewhere() {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame();
}

const Item* Screen::item(std::string_view label) const {
    for (const Item& candidate : items_) {
        if (candidate.label == label || visible_part(candidate.label) == label) return &candidate;
    }
    return nullptr;
}

const Text* Screen::text(std::string_view wanted) const {
    for (const Text& candidate : texts_) {
        if (candidate.text == wanted) return &candidate;
    }
    return nullptr;
}

const Text& Screen::status_line() const {
    const Text* last = nullptr;
    for (const Text& candidate : texts_) {
        if (candidate.window == "##central_panel") last = &candidate;
    }
    if (last == nullptr) throw std::runtime_error("the central panel drew no text");
    return *last;
}

std::vector<Text> Screen::texts_in(std::string_view window) const {
    std::vector<Text> found;
    for (const Text& candidate : texts_) {
        if (candidate.window == window) found.push_back(candidate);
    }
    return found;
}

std::vector<Rect> Screen::filled_rects(ImU32 colour) const {
    std::vector<Rect> found;
    const ImVec2 white = context_->IO.Fonts->TexUvWhitePixel;
    const ImDrawData& draw_data = *ImGui::GetDrawData();
    for (const ImDrawList* list : draw_data.CmdLists) {
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            if (is_filled_rect(v, i, white) && v[i].col == colour) {
                found.push_back(Rect{v[i].pos, v[i + 2].pos});
                i += 3;
            }
        }
    }
    return found;
}

std::vector<ImU32> Screen::edge_colours(const Rect& rect) const {
    constexpr float NEAR = 1.5f;
    const Rect outer{rect.min - ImVec2(NEAR, NEAR), rect.max + ImVec2(NEAR, NEAR)};
    const Rect inner{rect.min + ImVec2(NEAR, NEAR), rect.max - ImVec2(NEAR, NEAR)};
    std::set<std::pair<float, float>> glyph_corners;
    for (const Text& text : texts_) {
        for (const Rect& glyph : text.glyphs) {
            for (const float x : {glyph.min.x, glyph.max.x}) {
                for (const float y : {glyph.min.y, glyph.max.y}) glyph_corners.insert({x, y});
            }
        }
    }
    std::vector<ImU32> found;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawVert& vertex : list->VtxBuffer) {
            const bool on_edge = contains(outer, vertex.pos) && !contains(inner, vertex.pos);
            if (!on_edge || (vertex.col >> IM_COL32_A_SHIFT) == 0 ||
                glyph_corners.contains({vertex.pos.x, vertex.pos.y})) {
                continue;
            }
            if (std::find(found.begin(), found.end(), vertex.col) == found.end()) found.push_back(vertex.col);
        }
    }
    return found;
}

const Item* Screen::focused() const {
    if (context_->NavId == 0) return nullptr;
    for (const Item& candidate : items_) {
        if (candidate.id == context_->NavId) return &candidate;
    }
    return nullptr;
}

ImFont* Screen::font(float size_points) const {
    for (ImFont* candidate : context_->IO.Fonts->Fonts) {
        if (std::fabs(candidate->FontSize * candidate->Scale - size_points * scale_) < 0.01f) return candidate;
    }
    return nullptr;
}

void Screen::record_item(ImGuiID id, const ImRect& rect) {
    const ImGuiWindow* window = context_->CurrentWindow;
    items_.push_back(Item{id, "", Rect{rect.Min, rect.Max}, window != nullptr ? window->Name : ""});
}

void Screen::record_label(ImGuiID id, const char* label) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->id == id) {
            it->label = label != nullptr ? label : "";
            return;
        }
    }
}

// A glyph is four vertices whose texture coordinates are the glyph's corners
// in the atlas, in the order ImFont::RenderText writes them.
void Screen::read_texts() {
    texts_.clear();
    std::map<GlyphKey, GlyphRef> glyphs;
    for (const ImFont* font : context_->IO.Fonts->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible) glyphs[GlyphKey{glyph.U0, glyph.V0, glyph.U1, glyph.V1}] = GlyphRef{font, &glyph};
        }
    }
    const ImVec2 white = context_->IO.Fonts->TexUvWhitePixel;
    const ImDrawData& draw_data = *ImGui::GetDrawData();
    for (const ImDrawList* list : draw_data.CmdLists) {
        const std::string window = list->_OwnerName != nullptr ? list->_OwnerName : "";
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        std::vector<Fill> fills;  // drawn so far in this list, in order
        Text* run = nullptr;
        float pen_expected = 0.0f;
        int i = 0;
        while (i + 3 < v.Size) {
            if (is_filled_rect(v, i, white)) {
                fills.push_back(Fill{Rect{v[i].pos, v[i + 2].pos}, v[i].col});
                run = nullptr;
                i += 4;
                continue;
            }
            const auto found = glyphs.find(GlyphKey{v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
            const bool is_glyph = found != glyphs.end() && v[i + 1].uv.x == v[i + 2].uv.x &&
                                  v[i + 3].uv.x == v[i].uv.x && v[i + 1].uv.y == v[i].uv.y;
            if (!is_glyph) {
                run = nullptr;
                ++i;
                continue;
            }
            const ImFont* font = found->second.font;
            const ImFontGlyph& glyph = *found->second.glyph;
            const float scale = font->Scale;  // windows here keep font scale 1
            const float pen = v[i].pos.x - glyph.X0 * scale;
            const float top = v[i].pos.y - glyph.Y0 * scale;
            const ImU32 colour = v[i].col;
            if (run != nullptr && (run->font != font || run->colour != colour ||
                                   std::fabs(run->rect.min.y - top) > 0.01f || pen < pen_expected - 0.01f)) {
                run = nullptr;
            }
            if (run != nullptr) {
                // The screen's texts have single blanks between words; any
                // other gap starts another text.
                const float blank = font->FindGlyph(' ')->AdvanceX * scale;
                const float gap = pen - pen_expected;
                if (std::fabs(gap - blank) < 0.01f) {
                    run->text += ' ';
                } else if (std::fabs(gap) >= 0.01f) {
                    run = nullptr;
                }
            }
            if (run == nullptr) {
                texts_.push_back(Text{"",
                                      colour,
                                      font,
                                      Rect{ImVec2(pen, top), ImVec2(pen, top + font->FontSize * scale)},
                                      window,
                                      {},
                                      0});
                run = &texts_.back();
                const ImVec2 centre((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2);
                for (const Fill& fill : fills) {
                    if (contains(fill.rect, centre)) run->backdrop = blend(fill.colour, run->backdrop);
                }
            }
            run->text += utf8(glyph.Codepoint);
            run->glyphs.push_back(Rect{v[i].pos, v[i + 2].pos});
            pen_expected = pen + glyph.AdvanceX * scale;
            run->rect.max.x = pen_expected;
            i += 4;
        }
    }
}

std::string colour_name(ImU32 colour) {
    return "RGB(" + std::to_string(colour & 0xFF) + ", " + std::to_string((colour >> 8) & 0xFF) + ", " +
           std::to_string((colour >> 16) & 0xFF) + ", " + std::to_string(colour >> 24) + ")";
}

ImU32 blend(ImU32 top, ImU32 bottom) {
    const unsigned alpha = (top >> IM_COL32_A_SHIFT) & 0xFF;
    auto channel = [&](int shift) {
        const unsigned over = (top >> shift) & 0xFF;
        const unsigned under = (bottom >> shift) & 0xFF;
        return (over * alpha + under * (255 - alpha) + 127) / 255;
    };
    const unsigned bottom_alpha = (bottom >> IM_COL32_A_SHIFT) & 0xFF;
    const unsigned out_alpha = alpha + bottom_alpha * (255 - alpha) / 255;
    return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), out_alpha);
}

double contrast_ratio(ImU32 a, ImU32 b) {
    const double lighter = std::max(relative_luminance(a), relative_luminance(b));
    const double darker = std::min(relative_luminance(a), relative_luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace screen_test

// Dear ImGui's test hooks, compiled into its test copy; they report to the
// Screen that owns the context.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* context, ImGuiID id, const ImRect& rect, const ImGuiLastItemData*) {
    if (context->TestEngine != nullptr) static_cast<screen_test::Screen*>(context->TestEngine)->record_item(id, rect);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* context, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    if (context->TestEngine != nullptr) static_cast<screen_test::Screen*>(context->TestEngine)->record_label(id, label);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
