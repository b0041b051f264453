#include "heif/turn.h"

#include <libheif/heif_properties.h>

#include <algorithm>
#include <array>

QPoint Turn::place(QPoint at, QSize stored) const {
    const int right = stored.width() - 1;
    const int bottom = stored.height() - 1;
    switch (_degrees) {
    case 90:
        return {at.y(), right - at.x()};
    case 180:
        return {right - at.x(), bottom - at.y()};
    case 270:
        return {bottom - at.y(), at.x()};
    default:
        return at;
    }
}

QRect Turn::storedPart(QRect turned, QSize stored) const {
    // Turning the turned picture on to a whole turn brings each sample back to where it is stored.
    const Turn back((360 - _degrees) % 360);
    const QSize picture = of(stored);
    const QPoint corner = back.place(turned.topLeft(), picture);
    const QPoint opposite = back.place(turned.bottomRight(), picture);
    // Not QRect::normalized(), which would move the swapped corners a sample inwards.
    return QRect(QPoint(std::min(corner.x(), opposite.x()), std::min(corner.y(), opposite.y())),
                 QPoint(std::max(corner.x(), opposite.x()), std::max(corner.y(), opposite.y())));
}

std::optional<Turn> plainTurnOf(const heif_context *context, heif_item_id id) {
    std::array<heif_property_id, 2> transformations{};
    const int count = heif_item_get_transformation_properties(context, id, transformations.data(),
                                                              int(transformations.size()));
    if (count == 0)
        return Turn();
    if (count > 1 || heif_item_get_property_type(context, id, transformations[0]) !=
                         heif_item_property_type_transform_rotation) {
        return std::nullopt;
    }
    const int degrees =
        heif_item_get_property_transform_rotation_ccw(context, id, transformations[0]);
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return std::nullopt;
    return Turn(degrees);
}
