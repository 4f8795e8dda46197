#pragma once

#include "api/model/ModelBase.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace org::openapitools::client::model
{
/** One optional property of a model: a value and its own set flag. */
template <typename T>
class Property
{
public:
    using ValueType = T;

    const T& get() const { return m_Value; }

    /** Stores the value (a list is copied whole) and sets the flag. */
    void set (T value)
    {
        m_Value = std::move (value);
        m_IsSet = true;
    }

    bool isSet() const { return m_IsSet; }

    /** Clears the flag only. */
    void unset() { m_IsSet = false; }

private:
    T m_Value {};
    bool m_IsSet = false;
};

/** One row of a model's property table: the JSON key and the member. */
template <typename Owner, typename T>
struct PropertyField
{
    const char* key;
    Property<T> Owner::*member;
};

template <typename Owner, typename T>
constexpr PropertyField<Owner, T> field (const char* key, Property<T> Owner::*member)
{
    return { key, member };
}

/** The model pattern, written once: JSON and multipart reading and writing of
    every property in the order of the derived class's table

        static auto fields() { return std::make_tuple (field ("id", &Derived::id), ...); }

    Keys are matched exactly; a missing or null key leaves its property as it was. */
template <typename Derived>
class Model : public ModelBase
{
public:
    using ModelBase::fromJson;
    using ModelBase::toJson;

    void validate() override {}

    web::json::value toJson() const override
    {
        // The default object mode keeps members sorted by key.
        auto json = web::json::value::object();
        forEachField ([&] (const auto& row) {
            const auto& property = self().*(row.member);
            if (property.isSet())
                json[row.key] = ModelBase::toJson (property.get());
        });
        return json;
    }

    bool fromJson (const web::json::value& json) override
    {
        bool ok = true;
        if (! json.is_object())
            return ok;

        const auto& object = json.as_object();
        forEachField ([&] (const auto& row) {
            const auto found = object.find (row.key);
            if (found == object.end() || found->second.is_null())
                return;

            auto& property = self().*(row.member);
            typename std::decay_t<decltype (property)>::ValueType value {};
            ok = ModelBase::fromJson (found->second, value) && ok;
            property.set (std::move (value));
        });
        return ok;
    }

    void toMultipart (std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) const override
    {
        const auto namePrefix = partPrefix (prefix);
        forEachField ([&] (const auto& row) {
            const auto& property = self().*(row.member);
            if (! property.isSet())
                return;

            using Value = typename std::decay_t<decltype (property)>::ValueType;
            const std::string contentType = isModelPointer<Value>::value ? "application/json" : "";
            multipart->add (ModelBase::toHttpContent (namePrefix + row.key, property.get(), contentType));
        });
    }

    bool fromMultiPart (std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) override
    {
        bool ok = true;
        const auto namePrefix = partPrefix (prefix);
        forEachField ([&] (const auto& row) {
            const auto name = namePrefix + row.key;
            if (! multipart->hasContent (name))
                return;

            auto& property = self().*(row.member);
            typename std::decay_t<decltype (property)>::ValueType value {};
            ok = ModelBase::fromHttpContent (multipart->getContent (name), value) && ok;
            property.set (std::move (value));
        });
        return ok;
    }

private:
    template <typename T>
    struct isModelPointer : std::false_type
    {
    };
    template <typename T>
    struct isModelPointer<std::shared_ptr<T>> : std::true_type
    {
    };

    static std::string partPrefix (const std::string& prefix)
    {
        if (prefix.empty() || prefix.back() == '.')
            return prefix;
        return prefix + ".";
    }

    template <typename Visit>
    static void forEachField (Visit&& visit)
    {
        std::apply ([&] (const auto&... rows) { (visit (rows), ...); }, Derived::fields());
    }

    Derived& self() { return static_cast<Derived&> (*this); }
    const Derived& self() const { return static_cast<const Derived&> (*this); }
};
} // namespace org::openapitools::client::model
