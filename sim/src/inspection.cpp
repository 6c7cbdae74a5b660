// The inspection screen: its owner class (and the owner's twins), the skill-info renderer in each
// shape of its "ToggleSKillInfo", and the renderer's skill-info state.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "action_game.hpp"
#include "game_mark.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Keeps the simulated inspection screens. Each Inspection creates an owner object and a child
// renderer object, plus a heap Record that the part owns and indexes by both objects. Renderer
// classes are defined lazily, one per ToggleShape. The script-callable ToggleSKillInfo they carry
// (flagged kScript) finds the renderer's record, flips skill_info and counts the toggle.
// Inspection::of finds an existing record by its owner. mark_inspection_part snapshots the
// renderer classes while no records exist and returns a Rewind that drops every record and
// restores that snapshot.
constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable | FUNC_BlueprintEvent;

}  // namespace

// Owned by InspectionPart::records through unique_ptr. Both lookup maps and Inspection::record_
// hold raw pointers to it; these stay valid while the vector grows because the vector moves only
// the unique_ptrs, never the records.
struct Inspection::Record {
    UObject* owner = nullptr;
    UObject* renderer = nullptr;
    bool skill_info = false;
    int toggles = 0;
};

struct ActionGame::InspectionPart {
    UClass* owner_class = nullptr;
    UClass* user_widget = nullptr;  // the renderers' base class
    std::map<ToggleShape, UClass*> renderer_classes;
    std::vector<std::unique_ptr<Inspection::Record>> records;
    // Keyed by the owner object, for Inspection::of.
    std::unordered_map<const UObject*, Inspection::Record*> by_owner;
    // Keyed by the renderer object, for the ToggleSKillInfo body, which receives only the
    // renderer.
    std::unordered_map<const UObject*, Inspection::Record*> by_renderer;

    // The renderer class of `shape`, defined on first use (one package per shape).
    UClass* renderer_class(ToggleShape shape);
};

// Classes are cached per shape, so a second Inspection with the same shape reuses the class and
// package created by the first.
UClass* ActionGame::InspectionPart::renderer_class(ToggleShape shape) {
    if (auto it = renderer_classes.find(shape); it != renderer_classes.end()) return it->second;
    std::u16string package(kSkillInfoRendererPackage);
    if (shape == ToggleShape::param) package += u"_Param";
    if (shape == ToggleShape::missing) package += u"_Missing";
    // Every shape uses the same class name, so the package suffix keeps them apart: param gives
    // the base package plus "_Param", missing gives "_Missing", any other shape uses the bare
    // package.
    UClass* cls = define_class(create_package(package), u"WBP_PalSkillInfoRenderer_C", user_widget);
    // The missing shape gets no ToggleSKillInfo at all, so its renderers have no such function to
    // find or call.
    if (shape != ToggleShape::missing) {
        InspectionPart* self = this;
        // Captures the part's address rather than copying state. The part is heap-allocated by
        // make_shared, so the address stays fixed for its lifetime.
        UFunction* toggle = define_function(cls, u"ToggleSKillInfo", kScript, [self](UObject* renderer, uint8*) {
            auto it = self->by_renderer.find(renderer);
            // Renderers unknown to this part, or already destroyed, are ignored: skill_info and
            // toggles stay unchanged.
            if (it == self->by_renderer.end() || is_destroyed(renderer)) return;
            ++it->second->toggles;
            it->second->skill_info = !it->second->skill_info;
        });
        // The param shape gives the function an int "Value" parameter; the body ignores the
        // parameter buffer, so a call toggles the same way whatever Value holds.
        if (shape == ToggleShape::param) add_property<FIntProperty>(toggle, u"Value", CPF_Parm);
    }
    renderer_classes.emplace(shape, cls);
    return cls;
}

std::shared_ptr<ActionGame::InspectionPart> build_inspection_part(const Game& game, ActionGame&) {
    auto part = std::make_shared<ActionGame::InspectionPart>();
    part->owner_class = define_class(create_package(kInspectionPackage), u"WBP_PalCharacterInspection_C", game.pal_user_widget);
    part->user_widget = game.user_widget;
    return part;
}

Inspection::Inspection(const Game& game, const InspectionOptions& options) : game_(action_game_of(game)), record_(nullptr) {
    ActionGame::InspectionPart& part = *game_->inspection;
    // The renderer class is resolved first, so a new shape's class exists before any object of it
    // is created.
    UClass* renderer_class = part.renderer_class(options.toggle);
    auto record = std::make_unique<Record>();
    record->owner = new_object(game_->variant_class(part.owner_class, options.variant), nullptr,
                               unique_action_name(*game_, u"WBP_PalCharacterInspection"));
    // The renderer is created with the owner as its outer.
    record->renderer = new_object(renderer_class, record->owner, u"SkillInfoRenderer");
    // record_ is taken before the unique_ptr is moved into records; the pointer stays valid
    // because the record itself never moves.
    record_ = record.get();
    part.by_owner.emplace(record->owner, record.get());
    part.by_renderer.emplace(record->renderer, record.get());
    part.records.push_back(std::move(record));
}

Inspection Inspection::of(const Game& game, UObject* owner) {
    std::shared_ptr<ActionGame> g = action_game_of(game);
    auto it = g->inspection->by_owner.find(owner);
    // Null, or any object this part did not create, is rejected with an exception rather than a
    // null Inspection.
    if (!owner || it == g->inspection->by_owner.end()) throw std::runtime_error("not an inspection owner of the simulated game");
    return Inspection(std::move(g), it->second);
}

UObject* Inspection::owner() const { return record_->owner; }
UObject* Inspection::renderer() const { return record_->renderer; }
bool Inspection::skill_info() const { return record_->skill_info; }
int Inspection::toggles() const { return record_->toggles; }

Rewind mark_inspection_part(ActionGame& game) {
    ActionGame::InspectionPart& part = *game.inspection;
    // The rewind clears every record, so marking is refused once records exist; otherwise it would
    // drop records that were made before the mark.
    if (!part.records.empty()) throw std::logic_error("the inspection part is marked with records");
    // Renderer classes are defined on first use.
    return [&part, renderer_classes = part.renderer_classes] {
        part.by_owner.clear();
        part.by_renderer.clear();
        part.records.clear();
        part.renderer_classes = renderer_classes;
    };
}

}  // namespace lumora::sim
