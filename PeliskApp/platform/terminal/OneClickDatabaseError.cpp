#include "platform/terminal/OneClickDatabaseError.hpp"

#include "i18n/PLXLocalizer.hpp"

namespace pelisk {

OneClickDatabaseError OneClickDatabaseError::unsafeValue(Field field) {
    return {Case::unsafeValue, field, {}};
}

OneClickDatabaseError OneClickDatabaseError::scriptNotWritten(std::string detail) {
    return {Case::scriptNotWritten, Field::host, std::move(detail)};
}

OneClickDatabaseError OneClickDatabaseError::terminalNotOpened(std::string command) {
    return {Case::terminalNotOpened, Field::host, std::move(command)};
}

std::string OneClickDatabaseError::errorDescription() const {
    switch (case_) {
        case Case::unsafeValue:
            switch (field_) {
                case Field::host:
                    return PLXLocalizer::tr(
                        "Không mở kết nối cơ sở dữ liệu: Máy chủ không được bắt đầu bằng dấu \"-\" hay chứa "
                        "khoảng trắng hoặc ký tự điều khiển.");
                case Field::username:
                    return PLXLocalizer::tr(
                        "Không mở kết nối cơ sở dữ liệu: Tên người dùng không được bắt đầu bằng dấu \"-\" "
                        "hay "
                        "chứa khoảng trắng hoặc ký tự điều khiển.");
                case Field::databaseName:
                    return PLXLocalizer::tr(
                        "Không mở kết nối cơ sở dữ liệu: Tên cơ sở dữ liệu không được bắt đầu bằng dấu \"-\" "
                        "hay chứa khoảng trắng hoặc ký tự điều khiển.");
            }
            return {};
        case Case::scriptNotWritten:
            return PLXLocalizer::tr("Không ghi được tệp lệnh kết nối cơ sở dữ liệu: %1", {detail_});
        case Case::terminalNotOpened:
            return PLXLocalizer::tr("Không mở được cửa sổ dòng lệnh \"%1\" để kết nối cơ sở dữ liệu.",
                                    {detail_});
    }
    return {};
}

}  // namespace pelisk
