#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class SettingsStore;

// The Optimizer tab: the optimizer preset and the 25 option keys. Every
// control writes its key at once; choosing a preset writes that preset's
// values into 24 option keys (never "svgResponsive" or the preset key).
//
// Threading: GUI thread.
class OptimizerTabModel final : public QObject {
    Q_OBJECT

public:
    enum class RowKind { toggle, integer, decimal };

    struct Row {
        QString label;
        QString key;
        RowKind kind;
        QVariant defaultValue;  // shown while the key is absent
        double minimum = 0;
        double maximum = 0;
        double step = 1;
        int fractionDigits = 0;
    };

    struct Section {
        QString header;
        QList<Row> rows;
        QString footer;
    };

    // Sections 2 to 7 (the preset section is built by the view itself).
    static const QList<Section>& optionSections();
    static const QStringList& presetTitles();  // "Conservative", "Balanced", "Aggressive"
    static const QStringList& presetValues();  // "conservative", "balanced", "aggressive"
    static QString presetHeader() { return QStringLiteral("Preset"); }
    static QString presetPickerLabel() { return QStringLiteral("Optimization preset"); }
    static QString presetFooter();
    static QString resetTitle() { return QStringLiteral("Reset to Preset"); }
    static QString resetHelp();

    // Writes the values of the preset named by `rawValue` (anything but
    // "conservative" and "aggressive" is Balanced) into the 24 option keys.
    static void applyOptimizationPreset(SettingsStore& store, const QString& rawValue);

    explicit OptimizerTabModel(SettingsStore& store, QObject* parent = nullptr);

    // The stored preset's index in presetValues(), -1 when it is none of them.
    int presetIndex() const;
    // Stores the preset and applies it, also when it is already stored.
    void choosePreset(int index);
    // Removes the 25 option keys, then applies the stored preset.
    void resetOptimizationToPreset();

    // A row's value: the stored one, else the row's default.
    QVariant value(const Row& row) const;
    void setValue(const Row& row, const QVariant& value);
    // One stepper step up (+1) or down (-1) within the row's range.
    void step(const Row& row, int direction);
    // The value as the row shows it: whole numbers as stored, decimals with
    // the row's fraction digits in the user's locale.
    QString valueText(const Row& row) const;

signals:
    // A stored optimizer key changed (any writer).
    void valuesChanged();

private:
    SettingsStore& m_store;
};
