#include "lumora/sim/palbox.hpp"

#include <stdexcept>

namespace lumora::sim {

namespace {
[[noreturn]] void not_built() { throw std::runtime_error("simulated Palbox: not built yet"); }
}  // namespace

struct Palbox::State {};

Palbox::Palbox(const Game&, const PalboxOptions&) { not_built(); }
Palbox::~Palbox() = default;
host::UObject* Palbox::storage() const { not_built(); }
host::UObject* Palbox::container() const { not_built(); }
host::UObject* Palbox::world_context() const { not_built(); }
host::UObject* Palbox::hud_service() const { not_built(); }
host::UObject* Palbox::database() const { not_built(); }
int Palbox::slot_count() const { not_built(); }
host::UObject* Palbox::slot(int) const { not_built(); }
host::UObject* Palbox::parameter(int) const { not_built(); }
std::optional<CreatureTruth> Palbox::creature(int) const { not_built(); }
std::optional<CreatureSkills> Palbox::skills(int) const { not_built(); }
const std::string& Palbox::culture() const { not_built(); }
void Palbox::rename(int, std::u16string_view) { not_built(); }
void Palbox::move(int, int) { not_built(); }
void Palbox::clear(int) { not_built(); }
void Palbox::set_skills(int, std::vector<std::int64_t>, std::vector<std::u16string>) { not_built(); }
void Palbox::load_pages() { not_built(); }
void Palbox::set_culture(std::string_view) { not_built(); }
void Palbox::resize(int) { not_built(); }
void Palbox::set_target_container(host::UObject*) { not_built(); }
void Palbox::break_slot_array() { not_built(); }
void Palbox::remove_filter_holder() { not_built(); }
void Palbox::share_identity(int, int) { not_built(); }

}  // namespace lumora::sim
