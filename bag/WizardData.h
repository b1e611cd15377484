#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/Variant.h"

namespace kp {

// The wizard's data bag: values under text keys, shared by the host, the pages and the
// conversion. Reading a key never stored gives an empty value, not an error. Objects are
// held by reference for as long as the bag lives.
class WizardData {
  public:
    // The value stored under key; empty when none is, or when the key holds an object.
    Variant Item(const std::string& key) const {
        auto found = values_.find(key);
        return found == values_.end() ? Variant() : found->second;
    }
    void SetItem(const std::string& key, Variant value) { values_[key] = std::move(value); }

    template <class T>
    void SetObject(const std::string& key, std::shared_ptr<T> object) {
        objects_[key] = std::move(object);
    }

    // The object stored under key. Raises ErrorNumber::ItemNotFound when the key holds no
    // object of that kind.
    template <class T>
    std::shared_ptr<T> Object(const std::string& key) const {
        auto found = objects_.find(key);
        if (found != objects_.end()) {
            if (auto object = std::any_cast<std::shared_ptr<T>>(&found->second)) return *object;
        }
        throw Error(ErrorNumber::ItemNotFound,
                    "Il dato " + Quoted(key) + " della procedura guidata non contiene l'oggetto atteso.");
    }

    bool HoldsObject(const std::string& key) const { return objects_.count(key) != 0; }

  private:
    std::map<std::string, Variant> values_;
    std::map<std::string, std::any> objects_;
};

}  // namespace kp
