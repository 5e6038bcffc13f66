// Texts of the flight-data page: its layout, the mission-changes bar, the data grid and the gimbal card.
export default {

}
