#pragma once

#include <QString>
#include <utility>

#include "settings/ConversionSettings.h"

// One built-in preset of the catalogue.
struct PresetMetadata {
    QString name;         // shown to the user and stored as the selection
    bool advancedOnly;    // offered only while advanced mode is on
    QString description;  // one sentence for the user
    ConversionSettings settings;

    explicit PresetMetadata(QString name, bool advancedOnly, QString description, ConversionSettings settings)
        : name(std::move(name)),
          advancedOnly(advancedOnly),
          description(std::move(description)),
          settings(std::move(settings)) {}

    bool operator==(const PresetMetadata& other) const = default;
};
